# Fails unless PROGRAM carries the project's version in its version information and an
# application manifest that runs it as the invoking user and is long-path aware.
# Usage: cmake -DWINDRES=... -DPROGRAM=... -DVERSION=... -P check_resources.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${WINDRES} -i ${PROGRAM} -O rc OUTPUT_VARIABLE resources
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} could not read the resources of ${PROGRAM}: ${status}")
endif()
string(REPLACE "." ", " numbers "${VERSION}")
set(expected
    "VALUE \"FileVersion\", \"${VERSION}\""
    "VALUE \"ProductVersion\", \"${VERSION}\""
    "FILEVERSION ${numbers}, 0"
    "VALUE \"OriginalFilename\", \"rurarove.exe\""
    "RT_MANIFEST"
    "level=\"\"asInvoker\"\""
    "<ws2:longPathAware>true</ws2:longPathAware>"
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
foreach(text IN LISTS expected)
  string(FIND "${resources}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: no ${text} in its resources:\n${resources}")
  endif()
  message(STATUS "found ${text}")
endforeach()
