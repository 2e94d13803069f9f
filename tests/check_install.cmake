# Fails unless `cmake --install` puts down exactly the files README.md lists ("Build and run it"): the
# program, its manual page, its desktop entry, the readme that ships, the licence and the
# changes, and nothing that only the Debian package needs.
# Usage: cmake -DBUILD=... -DWORK=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${said}")
endif()
file(GLOB_RECURSE installed RELATIVE ${WORK} ${WORK}/*)
list(SORT installed)
set(expected bin/rurarove share/applications/rurarove.desktop share/doc/rurarove/CHANGELOG.md
             share/doc/rurarove/LICENSE share/doc/rurarove/README.md
             share/man/man1/rurarove.1.gz)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "cmake --install put down:\n  ${installed}\nnot:\n  ${expected}")
endif()
file(REMOVE_RECURSE ${WORK})
