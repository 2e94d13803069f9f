# Configures and builds the 32-bit Windows program in WORK as on a machine whose kernel runs no
# 32-bit x86 code, runs its tests, and fails unless the configure step says why the Wine runs
# are skipped, CTest reports exactly those as skipped and every other test as passed, and
# nothing was fetched for them. Only the program and its readme are built: the skipped tests
# need nothing else.
# Usage: cmake -DSOURCE=... -DWORK=... -DTOOLCHAIN=... -DGENERATOR=... -DBUILD_TYPE=...
#        -P check_skip_path.cmake
cmake_minimum_required(VERSION 3.25)
set(reason "this machine's kernel runs no 32-bit x86 code")

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
                        --toolchain ${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
                        -DRURAROVE_WARNINGS_AS_ERRORS=ON -DRURAROVE_RUNS_X86_32=OFF
                        -DRURAROVE_CHECK_SKIP_PATH=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${said}")
endif()
string(REGEX MATCHALL "[^\n]*${reason}[^\n]*" lines "${said}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the configure step must say why in one line; it said:\n${said}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target rurarove user_texts
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build failed:\n${said}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK} --no-tests=error
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
message(STATUS "${said}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest failed (status ${status})")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [a-z_0-9]+ [.]+[^\n]*" results "${said}")
set(skipped)
set(passed)
foreach(result IN LISTS results)
  string(REGEX REPLACE "^Test +#[0-9]+: ([a-z_0-9]+) .*$" "\\1" name "${result}")
  if(result MATCHES "Skipped")
    list(APPEND skipped ${name})
  elseif(result MATCHES "Passed")
    list(APPEND passed ${name})
  else()
    message(FATAL_ERROR "neither passed nor skipped: ${result}")
  endif()
endforeach()
list(SORT skipped)
if(NOT skipped STREQUAL "dialogue;dialogue_as_root;unit_tests")
  message(FATAL_ERROR "skipped must be the Wine runs (dialogue, dialogue_as_root, unit_tests);"
                      " were: ${skipped}")
endif()
foreach(name IN ITEMS windows_imports windows_resources windows_readme release_archive wine_start)
  if(NOT name IN_LIST passed)
    message(FATAL_ERROR "${name} must run and pass; passed were: ${passed}")
  endif()
endforeach()
if("wine_i386_dlls" IN_LIST passed OR EXISTS ${WORK}/wine-i386)
  message(FATAL_ERROR "Wine's 32-bit DLLs were fetched for tests that cannot run")
endif()
file(REMOVE_RECURSE ${WORK})
