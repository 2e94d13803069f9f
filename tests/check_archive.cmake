# Packs the release archive as the package step does, into WORK, or takes the ARCHIVE given
# (a released one), and fails unless it holds the program without debug information, the
# readme at the top of the folder it unpacks to (the one for users of PLATFORM, checked by
# PYTHON running USERTEXT: doc/usertext.py), the licence and the changelog; for Linux, also the
# desktop entry, valid, where an installed tree has it.
# Usage: cmake (-DCPACK_CONFIG=... -DGENERATOR=ZIP|TGZ | -DARCHIVE=...) -DWORK=...
#        [-DOBJDUMP=...] -DPROGRAM=... -DREADME=... -DPLATFORM=windows|linux|web
#        -DPYTHON=... -DUSERTEXT=... -DVERSION=... -P check_archive.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/contents)
if(ARCHIVE)
  set(archives ${ARCHIVE})
else()
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${CPACK_CONFIG} -B ${WORK}
                          -G ${GENERATOR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(GLOB archives ${WORK}/*.zip ${WORK}/*.tar.gz)
  list(LENGTH archives count)
  if(NOT status EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} archives (status ${status}):\n${output}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archives} WORKING_DIRECTORY ${WORK}/contents
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not unpack ${archives}")
endif()
file(GLOB_RECURSE files RELATIVE ${WORK}/contents ${WORK}/contents/*)
message(STATUS "${archives}: ${files}")

foreach(name IN ITEMS ${PROGRAM} ${README} LICENSE CHANGELOG.md)
  set(found ${files})
  list(FILTER found INCLUDE REGEX "(^|/)${name}$")
  if(NOT found)
    message(FATAL_ERROR "${archives} holds no ${name}")
  endif()
  if(name STREQUAL PROGRAM)
    set(program ${WORK}/contents/${found})
  elseif(name STREQUAL README)
    # Where a person who unpacks the archive looks first.
    if(NOT found MATCHES "^[^/]+/${name}$")
      message(FATAL_ERROR "${archives}: its ${name} is not at the top: ${found}")
    endif()
    get_filename_component(download ${archives} NAME)
    execute_process(COMMAND ${PYTHON} ${USERTEXT} check ${PLATFORM} ${WORK}/contents/${found}
                            --version ${VERSION} --download ${download}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${archives}: its ${name} is not the one for users")
    endif()
  endif()
endforeach()
if(PLATFORM STREQUAL "linux")
  set(entry ${files})
  list(FILTER entry INCLUDE REGEX "^[^/]+/share/applications/rurarove\\.desktop$")
  if(NOT entry)
    message(FATAL_ERROR "${archives} holds no share/applications/rurarove.desktop")
  endif()
  execute_process(COMMAND desktop-file-validate ${WORK}/contents/${entry} RESULT_VARIABLE status
                  OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0 OR said)
    message(FATAL_ERROR "${archives}: desktop-file-validate on ${entry}:\n${said}")
  endif()
endif()
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -h ${program} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${program} failed")
  endif()
  string(REGEX MATCHALL "\\.debug_[a-z_]+" debug "${sections}")
  if(debug)
    message(FATAL_ERROR "${program} carries debug information: ${debug}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
