# Fails unless the manual page formats without a single warning from groff or mandoc.
# Usage: cmake -DPAGE=... -P check_manual.cmake
cmake_minimum_required(VERSION 3.25)

foreach(checker IN ITEMS "groff;-ww;-man;-z" "mandoc;-T;lint")
  execute_process(COMMAND ${checker} ${PAGE} RESULT_VARIABLE status OUTPUT_VARIABLE said
                  ERROR_VARIABLE said)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    list(JOIN checker " " command)
    message(FATAL_ERROR "${command} ${PAGE} (status ${status}):\n${said}")
  endif()
endforeach()
