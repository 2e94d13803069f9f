# Fails unless README is the readme that ships to users: every message of the program with its
# meaning, the release files named with the version VERSION (never the placeholder), and no
# maintainers' text (build instructions, the source's markers). A .txt one is for Windows users:
# CR LF line ends and no Markdown left in it.
# Usage: cmake -DREADME=... -DVERSION=... -P check_readme.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT README MATCHES "\\.txt$")
  set(plain_text OFF)
else()
  set(plain_text ON)
endif()
file(READ ${README} text)
set(messages
    "-> Drag and drop the Sonic 2 autodemo ROM onto this application"
    "(Or pass as the first argument)"
    "-> Error, could not open the file"
    "-> Error, this does not appear to be the Sonic 2 autodemo ROM"
    "-> Type in a two digit hex value to set as the zone ID:"
    "-> Type in a two digit hex value to set as the act ID:"
    "-> Error, no hex value was typed"
    "-> Error, could not write to the file"
    "Press enter key to exit..."
    "rurarove ${VERSION}"
    "rurarove-${VERSION}-Windows-x86_64.zip")
foreach(message IN LISTS messages)
  string(FIND "${text}" "${message}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README}: does not tell of \"${message}\"")
  endif()
endforeach()
set(unwanted "cmake" "apt-get" "--preset" "build/" "<!--" "VERSION" "CONTRIBUTING"
             "not published yet")
if(plain_text)
  list(APPEND unwanted "`" "](" "**")
endif()
foreach(word IN LISTS unwanted)
  string(FIND "${text}" "${word}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${README}: holds \"${word}\", which is not for a user")
  endif()
endforeach()
if(NOT plain_text)
  return()
endif()

# Read as bytes: file(READ) as text turns CR LF into LF.
file(READ ${README} bytes HEX)
string(REGEX MATCHALL ".." bytes "${bytes}")
set(previous "")
set(lines 1)
foreach(byte IN LISTS bytes)
  if((byte STREQUAL "0a") AND NOT (previous STREQUAL "0d"))
    message(FATAL_ERROR "${README}: line ${lines} ends in a bare LF")
  elseif((previous STREQUAL "0d") AND NOT (byte STREQUAL "0a"))
    message(FATAL_ERROR "${README}: line ${lines} holds a bare CR")
  endif()
  if(byte STREQUAL "0a")
    math(EXPR lines "${lines} + 1")
  endif()
  set(previous ${byte})
endforeach()
if(NOT previous STREQUAL "0a")
  message(FATAL_ERROR "${README}: the last line has no line end")
endif()
string(FIND "${text}" "drop it onto rurarove.exe" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README}: does not say how to drop the ROM onto the program")
endif()
