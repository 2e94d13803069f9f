# Fails unless README is a plain-text readme for Windows users: CR LF line ends, every message
# of the program with its meaning, and no build instructions or Markdown left in it.
# Usage: cmake -DREADME=... -P check_readme.cmake
cmake_minimum_required(VERSION 3.25)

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
    "drop it onto rurarove.exe")
foreach(message IN LISTS messages)
  string(FIND "${text}" "${message}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README}: does not tell of \"${message}\"")
  endif()
endforeach()
foreach(unwanted IN ITEMS "cmake" "apt-get" "--preset" "build/" "`" "<!--" "](" "**")
  string(FIND "${text}" "${unwanted}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${README}: holds \"${unwanted}\", which is not for a Windows user")
  endif()
endforeach()
