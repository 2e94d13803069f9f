# Text taken apart into lines and measured, for the readme that ships (UserReadme.cmake) and its
# check (tests/check_readme.cmake).

# A CMake list splits at ";" and keeps what is between "[" and "]" together: while text is a list
# of its lines, control characters stand in for those three.
string(ASCII 1 rurarove_semicolon)
string(ASCII 2 rurarove_open)
string(ASCII 3 rurarove_close)

function(rurarove_lines text variable)
  string(REPLACE ";" "${rurarove_semicolon}" text "${text}")
  string(REPLACE "[" "${rurarove_open}" text "${text}")
  string(REPLACE "]" "${rurarove_close}" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# The number of characters in UTF-8 text: its bytes, less those that continue a character.
function(rurarove_text_length text variable)
  string(ASCII 128 first)
  string(ASCII 191 last)
  string(REGEX REPLACE "[${first}-${last}]" "" text "${text}")
  string(LENGTH "${text}" length)
  set(${variable} ${length} PARENT_SCOPE)
endfunction()

# Text put together from lines that rurarove_lines gave, with the three characters back.
function(rurarove_unstand text variable)
  string(REPLACE "${rurarove_semicolon}" ";" text "${text}")
  string(REPLACE "${rurarove_open}" "[" text "${text}")
  string(REPLACE "${rurarove_close}" "]" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
