# Fails unless README is the readme that ships to the users of PLATFORM (windows, linux or web):
# every message of the program with its meaning, that platform's own steps and none of another
# platform's, the release files named with the version VERSION (never the placeholder), and no
# maintainers' text (build instructions, links into the source, its markers). A .txt one is
# plain text: CR LF line ends, no Markdown left in it, and paragraphs wrapped evenly, so that
# no line is longer than 78 characters and none is shorter than the next line's first word
# allowed.
# Usage: cmake -DREADME=... -DPLATFORM=windows|linux|web -DVERSION=... -P check_readme.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/TextLines.cmake)

file(READ ${README} text)
set(wanted
    "rurarove ${VERSION}"
    "-> Drag and drop the Sonic 2 autodemo ROM onto this application"
    "(Or pass as the first argument)"
    "-> Error, could not open the file"
    "-> Error, this does not appear to be the Sonic 2 autodemo ROM"
    "-> Type in a two digit hex value to set as the zone ID:"
    "-> Type in a two digit hex value to set as the act ID:"
    "-> Error, no hex value was typed"
    "-> Error, could not write to the file"
    "Press enter key to exit..."
    "MIT License")
# Each platform's own steps, and those of the others that its users must not be sent through.
if(PLATFORM STREQUAL "windows")
  list(APPEND wanted "drop it onto rurarove.exe" "rurarove.exe \"C:\\path" "Ctrl-Z"
       "Get-FileHash rurarove-${VERSION}-Windows-x86_64.zip")
  set(unwanted "ulimit" "<&-" ">&-" "apt install" "uname -m" "dpkg" "sha256sum" "Ctrl-D"
               "bin/rurarove" "man rurarove" ".deb" ".tar.gz" "FUSE" "rurarove.html"
               "Choose the ROM")
elseif(PLATFORM STREQUAL "linux")
  list(APPEND wanted "sudo apt install ./rurarove_${VERSION}_ARCH.deb" "uname -m"
       "rurarove-${VERSION}-Linux-aarch64.tar.gz" "rurarove path/to/sonic2-autodemo.bin"
       "man rurarove" "Ctrl-D" "sha256sum -c --ignore-missing SHA256SUMS" "ulimit -f")
  set(unwanted "rurarove.exe" "C:\\path" "Explorer" "Command Prompt" "PowerShell" "Get-FileHash"
               "Ctrl-Z" "rurarove.html" "Choose the ROM")
elseif(PLATFORM STREQUAL "web")
  list(APPEND wanted "rurarove-${VERSION}-web.zip" "open `rurarove.html`" "Choose the ROM"
       "never leaves your machine" "Chrome, Edge and other Chromium-based browsers"
       "Firefox and Safari" "Allow editing")
  set(unwanted "rurarove.exe" "bin/rurarove" "rurarove path/to" "Command Prompt" "apt install"
               "uname -m" "dpkg" "ulimit" "<&-" ">&-" "Ctrl-D" "Ctrl-Z" "printf")
else()
  message(FATAL_ERROR "PLATFORM must be windows, linux or web, not \"${PLATFORM}\"")
endif()
list(APPEND unwanted "cmake" "apt-get" "--preset" "build/" "<!--" "VERSION" "CONTRIBUTING"
     "not published yet" "guide.md" "README.md#")
if(README MATCHES "\\.txt$")
  set(plain_text ON)
  # Code marks are gone, and so are the marks of links and bold text.
  string(REPLACE "`" "" wanted "${wanted}")
  list(APPEND unwanted "`" "](" "**")
else()
  set(plain_text OFF)
endif()
# A message may be wrapped over two lines, as a reader still reads it.
string(REGEX REPLACE "\r?\n *" " " flowing "${text}")
foreach(word IN LISTS wanted)
  string(FIND "${flowing}" "${word}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README}: does not tell of \"${word}\"")
  endif()
endforeach()
foreach(word IN LISTS unwanted)
  string(FIND "${text}" "${word}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${README}: holds \"${word}\", which is not for a ${PLATFORM} user")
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

# Wrapped evenly: within a paragraph or list item, a line ends only where the next word would
# not fit. Code (indented four spaces), headings and their underlines, and the line before a
# new list item are left alone. Lengths are in characters: UTF-8 bytes that continue one do
# not count.
set(width 78)
string(REPLACE "\r" "" text "${text}")
rurarove_lines("${text}" lines)
set(previous "")
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  rurarove_text_length("${line}" length)
  if(length GREATER width)
    message(FATAL_ERROR "${README}: line ${number} is longer than ${width} characters")
  endif()
  set(prose ON)
  if(line STREQUAL "" OR line MATCHES "^    " OR line MATCHES "^ *- " OR line MATCHES "^[=-]+$"
     OR previous STREQUAL "" OR previous MATCHES "^    " OR previous MATCHES "^[=-]+$")
    set(prose OFF)
  endif()
  if(prose)
    string(REGEX MATCH "[^ ]+" word "${line}")
    rurarove_text_length("${word}" word_length)
    rurarove_text_length("${previous}" previous_length)
    math(EXPR joined "${previous_length} + 1 + ${word_length}")
    if(NOT joined GREATER width)
      message(FATAL_ERROR "${README}: line ${number} begins with \"${word}\", which fits on the "
                          "line before:\n${previous}\n${line}")
    endif()
  endif()
  set(previous "${line}")
endforeach()
