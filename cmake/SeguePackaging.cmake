# What `cmake --install` puts where, and the packages CPack makes of it: on
# Linux a Debian package per component (segue: the plug-in and the command
# line; segue-dev: the headers and segue.pc; segue-mlt and segue-gstreamer:
# the adapters), on Windows one ZIP of the DLL with its header, README and
# licence.
include(GNUInstallDirs)

# Debian's maintainer field; a build for others names its maintainer here.
set(SEGUE_PACKAGE_MAINTAINER "Unofficial local build of segue <local-build@segue.invalid>"
  CACHE STRING "Maintainer of the Debian packages, as NAME <EMAIL>")
# The packaging's revision after the upstream version: made outside Debian,
# so below the 1 of a first Debian upload, as local builds are numbered.
set(SEGUE_DEBIAN_REVISION 0local1)
set(SEGUE_DEBIAN_VERSION "${PROJECT_VERSION}-${SEGUE_DEBIAN_REVISION}")

if(WIN32)
  # One folder: the DLL, its import library and module-definition file (for
  # linkers that make their own import library, as Visual C++'s lib /def),
  # the headers, the Windows host example, the README for Windows host
  # authors, the project's README and the licence.
  install(TARGETS segue RUNTIME DESTINATION . COMPONENT segue ARCHIVE DESTINATION . COMPONENT segue)
  install(FILES interface/trans_api.h trace/trace_library_api.h cmake/segue.def examples/host_example_windows.c
    README.md LICENSE DESTINATION . COMPONENT segue)
  install(FILES cmake/README.windows.md DESTINATION . RENAME README-Windows.md COMPONENT segue)
else()
  install(TARGETS segue LIBRARY DESTINATION "${SEGUE_INSTALL_PLUGINDIR}" COMPONENT segue)
  install(FILES interface/trans_api.h trace/trace_library_api.h
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/segue" COMPONENT dev)
  # segue.pc names the install's own prefix, as Debian's .pc files do, so
  # that pkg-config gives clean paths (/usr/lib/x86_64-linux-gnu/segue/...).
  # The prefix is the one given when installing (`cmake --install --prefix`,
  # /usr for the packages), so the file is written then, in a folder of
  # that install's own.
  set(SEGUE_PC_LIBS "${CMAKE_DL_LIBS}")
  if(SEGUE_PC_LIBS)
    set(SEGUE_PC_LIBS "-l${SEGUE_PC_LIBS}")
  endif()
  install(CODE "
set(SEGUE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
if(SEGUE_PC_PREFIX MATCHES \"^(.*[^/])/+\$\")
  set(SEGUE_PC_PREFIX \"\${CMAKE_MATCH_1}\")
endif()
set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
set(SEGUE_INSTALL_PLUGINDIR \"${SEGUE_INSTALL_PLUGINDIR}\")
set(PROJECT_VERSION \"${PROJECT_VERSION}\")
set(SEGUE_PC_LIBS \"${SEGUE_PC_LIBS}\")
string(MD5 install \"\$ENV{DESTDIR}|\${SEGUE_PC_PREFIX}\")
set(pc_dir \"${CMAKE_BINARY_DIR}/pkgconfig-installs/\${install}\")
configure_file(\"${PROJECT_SOURCE_DIR}/cmake/segue.pc.in\" \"\${pc_dir}/segue.pc\" @ONLY)
file(INSTALL \"\${pc_dir}/segue.pc\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
file(REMOVE_RECURSE \"\${pc_dir}\")
" COMPONENT dev)
  # Host authors' example, built against the installed package (see its
  # first lines).
  install(FILES examples/host_example.c DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/segue-dev/examples" COMPONENT dev)
  # A short README for users of the installed packages (the project's README
  # is a manual of the source tree and links into it), compressed as Debian
  # compresses documentation.
  find_program(SEGUE_GZIP gzip)
  if(SEGUE_GZIP)
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/debian")
    execute_process(COMMAND "${SEGUE_GZIP}" -9nc "${PROJECT_SOURCE_DIR}/cmake/README.user.md"
      OUTPUT_FILE "${CMAKE_BINARY_DIR}/debian/README.md.gz" COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/README.user.md")
    install(FILES "${CMAKE_BINARY_DIR}/debian/README.md.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT segue)
  else()
    install(FILES cmake/README.user.md DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME README.md COMPONENT segue)
  endif()

  # Each package's licence as Debian reads it (a machine-readable copyright
  # file) and its Debian changelog, compressed as Debian compresses them.
  file(READ LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" found "${licence}")
  set(holders "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" licence "${licence}")
  string(REGEX REPLACE "\n+$" "" licence "${licence}")
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence " ${licence}")
  file(WRITE "${CMAKE_BINARY_DIR}/debian/copyright"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: segue\n\nFiles: *\nCopyright: ${holders}\nLicense: Expat\n${licence}\n")
  configure_file(cmake/debian-changelog.in "${CMAKE_BINARY_DIR}/debian/changelog.Debian" @ONLY)
  if(SEGUE_GZIP)
    execute_process(COMMAND "${SEGUE_GZIP}" -9nf "${CMAKE_BINARY_DIR}/debian/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  # lintian reports a binary whose calls of fortifiable functions (memcpy,
  # readlink) all have sizes the compiler cannot check at run time, and so no
  # _chk variant, as if it were built without _FORTIFY_SOURCE. The GStreamer
  # element is such a binary, built with it (see SegueCompileFlags); its
  # override says so, as Debian's packages do for the same false report
  # (lintian reports an override that no longer applies).
  foreach(component IN ITEMS gstreamer)
    set(module_dir "")
    if(component STREQUAL "gstreamer" AND TARGET gstsegue)
      get_target_property(module_dir gstsegue SEGUE_INSTALL_DIR)
      set(module_file "${CMAKE_SHARED_MODULE_PREFIX}gstsegue${CMAKE_SHARED_MODULE_SUFFIX}")
    endif()
    if(module_dir)
      file(WRITE "${CMAKE_BINARY_DIR}/debian/lintian/segue-${component}"
        "# Built with -D_FORTIFY_SOURCE=2; no call has a size to check at run time.\n"
        "segue-${component}: hardening-no-fortify-functions [usr/${module_dir}/${module_file}]\n")
      install(FILES "${CMAKE_BINARY_DIR}/debian/lintian/segue-${component}"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" COMPONENT ${component})
    endif()
  endforeach()
  # Component segue is package segue, any other NAME package segue-NAME.
  get_cmake_property(components COMPONENTS)
  list(FILTER components EXCLUDE REGEX "^Unspecified$")
  foreach(component IN LISTS components)
    set(package segue-${component})
    if(component STREQUAL "segue")
      set(package segue)
    endif()
    string(TOUPPER "${component}" upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
    install(FILES "${CMAKE_BINARY_DIR}/debian/copyright" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}"
      COMPONENT ${component})
    if(SEGUE_GZIP)
      install(FILES "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" COMPONENT ${component})
    endif()
  endforeach()
endif()

# A stripped install (CPack's, or `cmake --install --strip`) also drops the
# compilers' .comment and .note sections from each ELF file it installed, as
# Debian's dh_strip does: strip keeps them. The manifest names files
# without DESTDIR.
if(NOT WIN32 AND CMAKE_OBJCOPY)
  get_cmake_property(components COMPONENTS)
  list(FILTER components EXCLUDE REGEX "^Unspecified$")
  foreach(component IN LISTS components)
    install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(file \"\$ENV{DESTDIR}\${file}\")
    if(EXISTS \"\${file}\" AND NOT IS_SYMLINK \"\${file}\" AND NOT IS_DIRECTORY \"\${file}\")
      file(READ \"\${file}\" magic LIMIT 4 HEX)
      if(magic STREQUAL \"7f454c46\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note \"\${file}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endif()
  endforeach()
endif()
" COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME segue)
set(CPACK_PACKAGE_VENDOR "The segue developers")
set(CPACK_PACKAGE_CONTACT "${SEGUE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
# Only the project's own components: nothing of the test frameworks.
get_cmake_property(SEGUE_COMPONENTS COMPONENTS)
list(FILTER SEGUE_COMPONENTS EXCLUDE REGEX "^Unspecified$")
set(CPACK_COMPONENTS_ALL ${SEGUE_COMPONENTS})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # Unpacked, the ZIP is one folder named as the ZIP: segue-VERSION-win32/.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME "segue-${PROJECT_VERSION}-win32")
  else()
    set(CPACK_PACKAGE_FILE_NAME "segue-${PROJECT_VERSION}-win64")
  endif()
  set(CPACK_ARCHIVE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
else()
  set(CPACK_GENERATOR DEB)
  # Every destination is relative, so the package installs under /usr
  # whatever prefix the build was configured with.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${SEGUE_DEBIAN_REVISION})
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  foreach(component DEV MLT GSTREAMER)
    set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "segue (= ${SEGUE_DEBIAN_VERSION})")
  endforeach()
  # What the README's commands for each package run: pkg-config for host
  # authors, melt for the MLT module, gst-launch-1.0 and gst-inspect-1.0
  # for the element.
  set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "pkgconf | pkg-config")
  set(CPACK_DEBIAN_MLT_PACKAGE_SUGGESTS "melt")
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SUGGESTS "gstreamer1.0-tools")
  # A synopsis, then the extended description: lines of at most 80
  # characters, as Debian asks.
  set(about "segue renders video transitions (fade, wave, horizontal and vertical\n"
    "random lines, a dropping bounce) one frame at a time on planar 8-bit\n"
    "YUV 4:2:0 frames, with arithmetic fixed to the bit on every platform.\n"
    "Hosts load its plug-in at run time through a small C interface.\n\n")
  string(CONCAT CPACK_DEBIAN_SEGUE_DESCRIPTION "video transition plug-in and its command line\n" ${about}
    "This package holds the plug-in and the segue command line, which renders a\n"
    "transition between two clips, joins clips or draws a contact sheet, reading\n"
    "and writing media with FFmpeg's libraries.")
  string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION "video transition plug-in - files for host authors\n" ${about}
    "This package holds the headers of the plug-in's interface and segue.pc,\n"
    "which tells pkg-config where the installed plug-in lies.")
  string(CONCAT CPACK_DEBIAN_MLT_DESCRIPTION "video transition plug-in - MLT module\n" ${about}
    "This package holds the MLT 7 module that offers the transitions as MLT\n"
    "services (segue.fade, segue.wave, ...) to melt, Kdenlive and Shotcut.")
  string(CONCAT CPACK_DEBIAN_GSTREAMER_DESCRIPTION "video transition plug-in - GStreamer element\n" ${about}
    "This package holds the GStreamer 1.0 element seguetransition, which mixes\n"
    "two video streams through one of the transitions.")
endif()
include(CPack)
