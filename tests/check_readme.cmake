# Fails unless README is the readme that ships to the users of PLATFORM (windows, linux or web),
# or the manual page (manual): every message that platform's program shows, with its meaning,
# and none that it cannot show; that platform's own steps and none of another platform's (the
# manual page: none for getting or checking a download); the release files named with the
# version VERSION, and the checksum step naming DOWNLOAD, the zip it ships in (windows and web);
# no placeholder left, and no maintainers' text (build instructions, links into the source, its
# markers). A .txt one is plain text: CR LF line ends, no Markdown left in it, and no line
# longer than 78 characters, which Notepad would not wrap.
# Usage: cmake -DREADME=... -DPLATFORM=windows|linux|web|manual -DVERSION=... [-DDOWNLOAD=...]
#        -P check_readme.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${README} text)
set(wanted
    "rurarove ${VERSION}"
    "-> Error, could not open the file"
    "-> Error, this does not appear to be the Sonic 2 autodemo ROM"
    "-> Type in a two digit hex value to set as the zone ID:"
    "-> Type in a two digit hex value to set as the act ID:"
    "-> Error, no hex value was typed"
    "-> Error, could not write to the file"
    "Press enter key to exit...")
# A console program started without a file shows its usage; the page always has one.
set(usage "-> Drag and drop the Sonic 2 autodemo ROM onto this application"
          "(Or pass as the first argument)")
# Each platform's own steps, and those of the others that its users must not be sent through.
if(PLATFORM STREQUAL "windows")
  list(APPEND wanted ${usage} "MIT License" "drop it onto rurarove.exe" "rurarove.exe \"C:\\path" "Ctrl-Z"
       "Get-FileHash ${DOWNLOAD}")
  set(unwanted "ulimit" "<&-" ">&-" "apt install" "uname -m" "dpkg" "sha256sum" "Ctrl-D"
               "bin/rurarove" "man rurarove" ".deb" ".tar.gz" "FUSE" "rurarove.html"
               "Choose the ROM" "-web.zip")
  # Words whose every spelling is not for a person who drops files onto an .exe.
  set(unwanted_in_any_case "linux" "wine" "standard input")
elseif(PLATFORM STREQUAL "linux")
  list(APPEND wanted ${usage} "MIT License" "sudo apt install ./rurarove_${VERSION}_ARCH.deb" "uname -m"
       "rurarove-${VERSION}-Linux-aarch64.tar.gz" "rurarove path/to/sonic2-autodemo.bin"
       "man rurarove" "man -l share/man/man1/rurarove.1.gz" "Ctrl-D"
       "sha256sum -c --ignore-missing SHA256SUMS" "ulimit -f")
  set(unwanted "rurarove.exe" "C:\\path" "Explorer" "Command Prompt" "PowerShell" "Get-FileHash"
               "Ctrl-Z" "rurarove.html" "Choose the ROM")
elseif(PLATFORM STREQUAL "web")
  list(APPEND wanted "MIT License" "rurarove-${VERSION}-web.zip" "open `rurarove.html`" "Choose the ROM"
       "never leaves your machine" "Chrome, Edge and other Chromium-based browsers"
       "Firefox and Safari" "Allow editing" "Get-FileHash ${DOWNLOAD}")
  set(unwanted "rurarove.exe" "bin/rurarove" "rurarove path/to" "Command Prompt" "apt install"
               "uname -m" "dpkg" "ulimit" "<&-" ">&-" "Ctrl-D" "Ctrl-Z" "printf" ${usage}
               "administrator" "-Windows-")
elseif(PLATFORM STREQUAL "manual")
  list(APPEND wanted ${usage} "rurarove path/to/sonic2-autodemo.bin" "Ctrl-D" "ulimit -f"
       "standin.bin")
  set(unwanted "apt install" "uname -m" "dpkg" ".deb" ".tar.gz" "sha256sum" "SHA256SUMS"
               "Get-FileHash" "this readme" "rurarove.exe" "Ctrl-Z" "rurarove.html"
               "Choose the ROM")
else()
  message(FATAL_ERROR "PLATFORM must be windows, linux, web or manual, not \"${PLATFORM}\"")
endif()
if((PLATFORM STREQUAL "windows" OR PLATFORM STREQUAL "web") AND NOT DOWNLOAD MATCHES "^rurarove-${VERSION}-.*\\.zip$")
  message(FATAL_ERROR "DOWNLOAD must name the ${PLATFORM} zip, not \"${DOWNLOAD}\"")
endif()
list(APPEND unwanted "cmake" "apt-get" "--preset" "build/" "<!--" "VERSION" "DOWNLOAD"
     "CONTRIBUTING" "not published yet" "guide.md" "README.md#")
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
string(TOLOWER "${text}" lower_text)
foreach(word IN LISTS unwanted unwanted_in_any_case)
  if(word IN_LIST unwanted_in_any_case)
    string(FIND "${lower_text}" "${word}" at)
  else()
    string(FIND "${text}" "${word}" at)
  endif()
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

# No line longer than the width, in characters: UTF-8 bytes that continue one do not count.
string(ASCII 128 first)
string(ASCII 191 last)
string(REPEAT "[^\r\n${first}-${last}][${first}-${last}]*" 79 too_long)
if(text MATCHES "(^|\n)(${too_long})")
  message(FATAL_ERROR "${README}: a line is longer than 78 characters: ${CMAKE_MATCH_2}")
endif()
