# segue-env, the environment in which MLT, GStreamer and the segue command
# find a segue that is not installed where the frameworks search:
# build/segue-env for the build tree, and bin/segue-env of an install under a
# prefix whose module folders MLT and GStreamer do not search (/usr/local),
# which the install then names in one line. Packages install under /usr,
# into the frameworks' own folders, and need neither.

set(SEGUE_ENV_MLT_SYSTEM "")
set(SEGUE_ENV_MLT_DATA "")
if(TARGET mltsegue)
  pkg_get_variable(SEGUE_ENV_MLT_SYSTEM mlt-framework-7 moduledir)
  pkg_get_variable(SEGUE_ENV_MLT_DATA mlt-framework-7 mltdatadir)
endif()

# Paths in the script are shell words, relative to its own folder ($here).
function(segue_write_environment output)
  cmake_parse_arguments(ARG "" "WHAT;PLUGIN;GST_FOLDER;MLT_MODULE;MLT_FOLDER;GST_REGISTRY" "" ${ARGN})
  set(SEGUE_ENV_WHAT "${ARG_WHAT}")
  set(SEGUE_ENV_PLUGIN "${ARG_PLUGIN}")
  set(SEGUE_ENV_GST_FOLDER "\"\"")
  if(TARGET gstsegue)
    set(SEGUE_ENV_GST_FOLDER "\"${ARG_GST_FOLDER}\"")
  endif()
  set(SEGUE_ENV_MLT_MODULE "\"\"")
  if(TARGET mltsegue)
    set(SEGUE_ENV_MLT_MODULE "\"${ARG_MLT_MODULE}\"")
  endif()
  set(SEGUE_ENV_MLT_FOLDER "\"${ARG_MLT_FOLDER}\"")
  set(SEGUE_ENV_GST_REGISTRY "\"${ARG_GST_REGISTRY}\"")
  set(SEGUE_ENV_MLT_SYSTEM "\"${SEGUE_ENV_MLT_SYSTEM}\"")
  set(SEGUE_ENV_MLT_DATA "\"${SEGUE_ENV_MLT_DATA}\"")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/segue-env.in" "${output}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

set(module_file_mlt "${CMAKE_SHARED_MODULE_PREFIX}mltsegue${CMAKE_SHARED_MODULE_SUFFIX}")
set(module_file_gst "${CMAKE_SHARED_MODULE_PREFIX}gstsegue${CMAKE_SHARED_MODULE_SUFFIX}")

# The build tree: the plug-in and the command in build/, the modules in the
# folders below it. MLT's folder of links and GStreamer's registry live in
# the build folder too.
set(build_mlt_module "")
set(build_gst_folder "")
if(TARGET mltsegue)
  get_target_property(folder mltsegue LIBRARY_OUTPUT_DIRECTORY)
  file(RELATIVE_PATH folder "${CMAKE_BINARY_DIR}" "${folder}")
  set(build_mlt_module "\$here/${folder}/${module_file_mlt}")
endif()
if(TARGET gstsegue)
  get_target_property(folder gstsegue LIBRARY_OUTPUT_DIRECTORY)
  file(RELATIVE_PATH folder "${CMAKE_BINARY_DIR}" "${folder}")
  set(build_gst_folder "\$here/${folder}")
endif()
segue_write_environment("${CMAKE_BINARY_DIR}/segue-env"
  WHAT "the build in ${CMAKE_BINARY_DIR}"
  PLUGIN "${CMAKE_SHARED_LIBRARY_PREFIX}segue${CMAKE_SHARED_LIBRARY_SUFFIX}"
  GST_FOLDER "${build_gst_folder}"
  MLT_MODULE "${build_mlt_module}"
  MLT_FOLDER "\$here/mlt-repository"
  GST_REGISTRY "\$here/gstreamer-registry.bin")

# An install: every path relative to bin/, so that the script holds for the
# prefix given to `cmake --install`. MLT's folder of links goes to the user's
# cache, one per prefix.
set(bindir "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
file(RELATIVE_PATH plugin_from_bin "${bindir}" "${CMAKE_INSTALL_PREFIX}/${SEGUE_INSTALL_PLUGINDIR}")
set(installed_mlt_module "")
set(installed_gst_folder "")
set(install_checks "")
if(TARGET mltsegue)
  get_target_property(dir mltsegue SEGUE_INSTALL_DIR)
  get_target_property(framework_dir mltsegue SEGUE_FRAMEWORK_DIR)
  file(RELATIVE_PATH from_bin "${bindir}" "${CMAKE_INSTALL_PREFIX}/${dir}")
  set(installed_mlt_module "\$here/${from_bin}/${module_file_mlt}")
  string(APPEND install_checks "segue_check_searched(MLT \"${dir}\" \"${framework_dir}\")\n")
endif()
if(TARGET gstsegue)
  get_target_property(dir gstsegue SEGUE_INSTALL_DIR)
  get_target_property(framework_dir gstsegue SEGUE_FRAMEWORK_DIR)
  file(RELATIVE_PATH from_bin "${bindir}" "${CMAKE_INSTALL_PREFIX}/${dir}")
  set(installed_gst_folder "\$here/${from_bin}")
  string(APPEND install_checks "segue_check_searched(GStreamer \"${dir}\" \"${framework_dir}\")\n")
endif()
if(install_checks STREQUAL "")
  return()
endif()
segue_write_environment("${CMAKE_BINARY_DIR}/installed/segue-env"
  WHAT "segue installed in \$(dirname \"\$here\")"
  PLUGIN "${plugin_from_bin}/${CMAKE_SHARED_LIBRARY_PREFIX}segue${CMAKE_SHARED_LIBRARY_SUFFIX}"
  GST_FOLDER "${installed_gst_folder}"
  MLT_MODULE "${installed_mlt_module}"
  MLT_FOLDER "\${XDG_CACHE_HOME:-\$HOME/.cache}/segue/mlt-7-\$(printf %s \"\$here\" | cksum | cut -d ' ' -f 1)"
  GST_REGISTRY "")

# At install time: which frameworks do not search the module folders under
# this prefix. Outside the packages' components, so CPack leaves it out.
install(CODE "
set(segue_unsearched)
function(segue_check_searched framework dir framework_dir)
  file(REAL_PATH \"\${CMAKE_INSTALL_PREFIX}/\${dir}\" installed)
  set(searched \"\")
  if(NOT framework_dir STREQUAL \"\")
    file(REAL_PATH \"\${framework_dir}\" searched)
  endif()
  if(NOT installed STREQUAL searched)
    set(segue_unsearched \${segue_unsearched} \"\${framework}\" PARENT_SCOPE)
  endif()
endfunction()
${install_checks}
if(segue_unsearched)
  list(JOIN segue_unsearched \" and \" frameworks)
  file(INSTALL \"${CMAKE_BINARY_DIR}/installed/segue-env\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
    USE_SOURCE_PERMISSIONS)
  message(STATUS \"segue: \${frameworks} do not search \${CMAKE_INSTALL_PREFIX}; run their programs through \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/segue-env (e.g. segue-env melt ...), which sets MLT_REPOSITORY and GST_PLUGIN_PATH\")
endif()
")
