# Fails unless `cmake --install` puts down exactly the files that README.md lists where it says
# what the command puts down: the list that follows its line, whose items name each file in
# code, or a folder (a name ending in /) and then the files in it. Those are the program, its
# manual page, its desktop entry, the readme that ships, the licence and the changes, and
# nothing that only the Debian package needs.
# Usage: cmake -DBUILD=... -DWORK=... -DREADME=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${README} lines)
set(expected)
set(at) # where README.md is: before the command's line, in its list, or past it
foreach(line IN LISTS lines)
  if(at STREQUAL "list" AND line MATCHES "^(- |  )")
    if(line MATCHES "^- ")
      set(folder) # each item names its own folder
    endif()
    string(REGEX MATCHALL "`[^`]+`" names "${line}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "^`(.*)`$" "\\1" name "${name}")
      if(name MATCHES "/$")
        set(folder ${name})
      else()
        list(APPEND expected ${folder}${name})
      endif()
    endforeach()
  elseif(at STREQUAL "list" AND expected)
    break() # the list has ended
  elseif(line MATCHES "^`cmake --install [^`]*` puts ")
    set(at list)
  endif()
endforeach()
if(NOT expected)
  message(FATAL_ERROR "${README} lists no files after the line of `cmake --install`")
endif()
list(SORT expected)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${said}")
endif()
file(GLOB_RECURSE installed RELATIVE ${WORK} ${WORK}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "cmake --install put down:\n  ${installed}\nnot what ${README} lists:\n"
                      "  ${expected}")
endif()
file(REMOVE_RECURSE ${WORK})
