# What `cmake --install` puts where, and the packages CPack makes of it: on
# Linux a Debian package per component (segue: the plug-in, its headers and
# the command line; segue-mlt and segue-gstreamer: the adapters), on Windows
# one ZIP of the DLL with its header, README and licence.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS segue RUNTIME DESTINATION . COMPONENT segue)
  install(FILES interface/trans_api.h trace/trace_library_api.h README.md LICENSE
    DESTINATION . COMPONENT segue)
else()
  install(TARGETS segue LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT segue)
  install(FILES interface/trans_api.h trace/trace_library_api.h
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/segue" COMPONENT segue)
  # Relocatable: the prefix is found from the .pc file's own folder.
  file(RELATIVE_PATH SEGUE_PC_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" SEGUE_PC_PREFIX "${SEGUE_PC_PREFIX}")
  set(SEGUE_PC_LIBS "${CMAKE_DL_LIBS}")
  if(SEGUE_PC_LIBS)
    set(SEGUE_PC_LIBS "-l${SEGUE_PC_LIBS}")
  endif()
  configure_file(cmake/segue.pc.in "${CMAKE_BINARY_DIR}/segue.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/segue.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT segue)
  install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT segue)
  # Debian's place for the licence of a package.
  install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME copyright COMPONENT segue)
endif()

set(CPACK_PACKAGE_NAME segue)
set(CPACK_PACKAGE_VENDOR "The segue developers")
set(CPACK_PACKAGE_CONTACT "The segue developers <segue@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bit-exact video transitions as a plug-in, with hosts for the command line, MLT and GStreamer")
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
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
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
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_SEGUE_PACKAGE_NAME segue)
  set(CPACK_DEBIAN_MLT_PACKAGE_NAME segue-mlt)
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME segue-gstreamer)
  set(CPACK_DEBIAN_MLT_PACKAGE_DEPENDS "segue (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_DEPENDS "segue (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_SEGUE_DESCRIPTION "The segue transition plug-in, its host interface header and the segue command line")
  set(CPACK_COMPONENT_MLT_DESCRIPTION "segue's transitions as MLT services (segue.fade, segue.wave, ...) for melt, Kdenlive and Shotcut")
  set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION "segue's transitions as the GStreamer element seguetransition")
endif()
include(CPack)
