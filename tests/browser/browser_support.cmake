# The browser tests' shared part, copied to tests/browser/ below the build
# folder, where both the demo page's test and segue-wasm's find it.
function(segue_browser_support)
  foreach(file IN ITEMS package.json package-lock.json chromium.mjs studio_page.mjs with_puppeteer.sh)
    configure_file("${PROJECT_SOURCE_DIR}/tests/browser/${file}" "${CMAKE_BINARY_DIR}/tests/browser/${file}" COPYONLY)
  endforeach()
  set(SEGUE_BROWSER_RUNNER "${CMAKE_BINARY_DIR}/tests/browser/with_puppeteer.sh" PARENT_SCOPE)
endfunction()
