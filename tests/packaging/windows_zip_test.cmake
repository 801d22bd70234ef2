# Makes the Windows ZIP of a build with CPack and checks that it unpacks into
# one folder named as the ZIP, holding the DLL, its import library and
# export table, its headers, the Windows host example, the READMEs and the
# licence, and nothing else; then builds that example from the unpacked
# folder as README-Windows.md says (MinGW-w64's gcc) and runs it there with
# EMULATOR (Wine).
#   cmake -DBUILD_DIR=... -DCPACK=... -DEXPECTED_NAME=... -DCC=... -DEMULATOR=... -P windows_zip_test.cmake
set(work "${BUILD_DIR}/zip-test")
file(REMOVE_RECURSE "${work}")
execute_process(COMMAND "${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -B "${work}"
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
set(zip "${work}/${EXPECTED_NAME}.zip")
if(NOT EXISTS "${zip}")
  file(GLOB made "${work}/*")
  message(FATAL_ERROR "no ${EXPECTED_NAME}.zip; cpack made: ${made}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zip}" OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot list ${zip}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(SORT entries)
set(expected LICENSE README-Windows.md README.md host_example_windows.c libsegue.dll.a segue.def segue.dll
  trace_library_api.h trans_api.h)
list(TRANSFORM expected PREPEND "${EXPECTED_NAME}/")
list(FILTER entries EXCLUDE REGEX "/$")
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${zip} holds [${entries}], expected [${expected}]")
endif()

file(MAKE_DIRECTORY "${work}/unpacked")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}" WORKING_DIRECTORY "${work}/unpacked"
  RESULT_VARIABLE result)
set(folder "${work}/unpacked/${EXPECTED_NAME}")
if(NOT result EQUAL 0 OR NOT EXISTS "${folder}/segue.dll")
  message(FATAL_ERROR "cannot unpack ${zip} into ${EXPECTED_NAME}/")
endif()
file(READ "${folder}/README-Windows.md" readme)
foreach(needed "LoadLibrary" "GetProcAddress" "MAKEINTRESOURCEA(3)" "lib /def:segue.def")
  string(FIND "${readme}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README-Windows.md does not mention ${needed}")
  endif()
endforeach()
# The example, built in the unpacked folder from its files alone, and once
# more linked against the import library (by name from the DLL).
execute_process(COMMAND "${CC}" host_example_windows.c -o host_example.exe WORKING_DIRECTORY "${folder}"
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the ZIP's host example does not build:\n${log}")
endif()
file(WRITE "${folder}/linked.c" "#include \"trans_api.h\"\n#include <stdio.h>\n"
  "__declspec(dllimport) int32_t GetTransCount(void);\n"
  "int main(void) { printf(\"%d transitions\\n\", (int)GetTransCount()); return 0; }\n")
execute_process(COMMAND "${CC}" linked.c libsegue.dll.a -o linked.exe WORKING_DIRECTORY "${folder}"
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a host linked against libsegue.dll.a does not build:\n${log}")
endif()
separate_arguments(emulator NATIVE_COMMAND "${EMULATOR}")
foreach(program host_example.exe linked.exe)
  execute_process(COMMAND ${emulator} ${program} WORKING_DIRECTORY "${folder}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} from the ZIP failed (${result}):\n${out}${err}")
  endif()
  message(STATUS "${program}: ${out}")
endforeach()
if(NOT out MATCHES "5 transitions")
  message(FATAL_ERROR "linked.exe: ${out}")
endif()
file(REMOVE_RECURSE "${work}")
