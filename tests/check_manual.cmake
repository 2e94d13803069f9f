# Fails unless the manual page formats without a single warning from groff or mandoc. Of mandoc's
# style notes only one is passed over, lines longer than 80 bytes: the page is made from the
# user's texts, whose lines it keeps, and its reader never sees them.
# Usage: cmake -DPAGE=... -P check_manual.cmake
cmake_minimum_required(VERSION 3.25)

# The checker given must say nothing and exit with a status of at most `highest`.
function(check highest)
  execute_process(COMMAND ${ARGN} ${PAGE} RESULT_VARIABLE status OUTPUT_VARIABLE said
                  ERROR_VARIABLE said)
  string(REGEX REPLACE "[^\n]*: STYLE: input text line longer than 80 bytes: [^\n]*\n" "" said
                       "${said}")
  if(NOT status MATCHES "^[0-9]+$" OR status GREATER highest OR NOT said STREQUAL "")
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} ${PAGE} (status ${status}):\n${said}")
  endif()
endfunction()

check(0 groff -ww -man -z)
check(1 mandoc -T lint) # 1: style notes alone
