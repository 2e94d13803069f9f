# The texts that ship to users, each made for its reader from the marked parts of README.md and
# doc/guide.md, so that none drifts from them and none holds maintainers' text or another
# reader's: the readme of each platform (windows, linux, web) and the manual page (manual).
# A part runs from a line `<!-- user: READER... -->` to a line `<!-- /user -->`; the guide's
# parts go where README.md has the line `<!-- guide -->`. The manual page's own source,
# doc/rurarove.1.md, holds what only a manual page says, and the line `<!-- user's text -->`
# where its reader's parts go. The word VERSION becomes the version that ships, and DOWNLOAD
# the name of the release file the readme ships in. Links between README.md and the guide
# become links within the one text, and each must reach a heading in it. lowdown renders the
# plain text of the zips' README.txt and the roff of the manual page.

find_program(RURAROVE_LOWDOWN lowdown REQUIRED)
set(RURAROVE_READERS windows linux web manual)
set(RURAROVE_TEXT_WIDTH 78)

# Writes the readme for `platform` to `destination`: Markdown for a .md (the Linux archives and
# packages), plain text with CR LF line ends for a .txt, which opens well in Notepad. `download`
# is the name of the release file it ships in, where the readme names it.
function(rurarove_user_readme platform destination version download)
  rurarove_user_markdown(${platform} ${version} text)
  if(download)
    string(REPLACE "DOWNLOAD" "${download}" text "${text}")
  endif()
  set(text "# rurarove ${version}\n\n${text}")
  if(destination MATCHES "\\.md$")
    file(WRITE ${destination} "${text}")
    return()
  endif()
  rurarove_lowdown("${text}" ${destination}
                   -tterm --term-no-ansi --term-width=${RURAROVE_TEXT_WIDTH})
  file(READ ${destination} text)
  string(REGEX REPLACE " +\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
endfunction()

# Writes the manual page, dated `date` (YYYY-MM-DD), to `destination`.
function(rurarove_manual_page destination version date)
  set(source ${PROJECT_SOURCE_DIR}/doc/rurarove.1.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} page)
  rurarove_user_markdown(manual ${version} text)
  string(REPLACE "\n<!-- user's text -->\n" "\n${text}\n" page "${page}")
  if(page MATCHES "<!--")
    message(FATAL_ERROR "${source}: no line <!-- user's text --> alone, or another marker")
  endif()
  # README.md's sections (##) are the page's sections (.SH), its subsections (###) the page's.
  rurarove_lowdown("${page}" ${destination} -tman -s -M title=RURAROVE -M section=1
                   -M date=${date} -M "source=rurarove ${version}" -M "volume=User Commands"
                   -M shiftheadinglevelby=-1)
  # mandoc knows no font C: code is set in bold, as a manual page shows what to type. A heading
  # starts a paragraph of its own, and mandoc warns of one started again right after it. Code
  # blocks are indented, as the readmes show them.
  file(READ ${destination} roff)
  string(REPLACE "\\fC" "\\fB" roff "${roff}")
  string(REGEX REPLACE "(\n\\.S[HS]\n[^\n]*\n)\\.LP\n" "\\1" roff "${roff}")
  string(REPLACE "\n.EX\n" "\n.RS 4\n.EX\n" roff "${roff}")
  string(REPLACE "\n.EE\n" "\n.EE\n.RE\n" roff "${roff}")
  file(WRITE ${destination} "${roff}")
endfunction()

# Renders `markdown` with lowdown and the options given into `destination`. Smart quotes would
# change the program's texts ("..." into one character) as the readers must type and see them.
function(rurarove_lowdown markdown destination)
  get_filename_component(name ${destination} NAME)
  set(input ${PROJECT_BINARY_DIR}/user/${name}.md)
  file(WRITE ${input} "${markdown}")
  execute_process(COMMAND ${RURAROVE_LOWDOWN} --parse-no-metadata --out-no-smarty ${ARGN}
                          -o ${destination} ${input}
                  RESULT_VARIABLE status ERROR_VARIABLE said)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "lowdown ${ARGN} ${input} (status ${status}):\n${said}")
  endif()
endfunction()

# The Markdown for `reader`: its parts of README.md, with the guide's at README.md's line
# <!-- guide -->, the version filled in, and links between the two made links within it.
# Plain text and roff show no links: a link within becomes its title in quotes.
function(rurarove_user_markdown reader version variable)
  if(NOT reader IN_LIST RURAROVE_READERS)
    message(FATAL_ERROR "no text is made for the reader ${reader}")
  endif()
  set(readme ${PROJECT_SOURCE_DIR}/README.md)
  set(guide ${PROJECT_SOURCE_DIR}/doc/guide.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme} ${guide})
  file(READ ${readme} markdown)
  file(READ ${guide} guide_markdown)
  set(marker "\n<!-- guide -->\n")
  string(FIND "${markdown}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${readme}: no line <!-- guide --> says where the guide's parts go")
  endif()
  string(REPLACE "${marker}" "\n${guide_markdown}\n" markdown "${markdown}")
  rurarove_user_parts("${markdown}" ${reader} text)
  if(text STREQUAL "")
    message(FATAL_ERROR "README.md and doc/guide.md hold no user part for ${reader}")
  endif()
  string(REPLACE "VERSION" "${version}" text "${text}")
  # Until a maintainer fills in the address, a copy in a user's hands has nothing to say there.
  string(REPLACE "Releases are published at: (not published yet)\n\n" "" text "${text}")
  string(REPLACE "](doc/guide.md#" "](#" text "${text}")
  string(REPLACE "](../README.md#" "](#" text "${text}")
  rurarove_check_links(${reader} "${text}")
  if(NOT reader STREQUAL "linux")
    string(REGEX REPLACE "\\[([^]]*)\\]\\(#[^)]*\\)" "\"\\1\"" text "${text}")
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# The parts of `markdown` marked for `reader`, each after a blank line but where a part goes on
# with the list the part before it ended with.
function(rurarove_user_parts markdown reader variable)
  set(open_pattern "(^|\n)<!-- user: ([a-z ]+) -->\n")
  set(close "<!-- /user -->\n")
  set(text "")
  while(TRUE)
    string(REGEX MATCH "${open_pattern}" open "${markdown}")
    if(open STREQUAL "")
      break()
    endif()
    string(REPLACE " " ";" readers "${CMAKE_MATCH_2}")
    foreach(name IN LISTS readers)
      if(NOT name IN_LIST RURAROVE_READERS)
        message(FATAL_ERROR "a user part is marked for \"${name}\", which is no reader "
                            "(${RURAROVE_READERS})")
      endif()
    endforeach()
    # What lies before the part, and the part with what follows it.
    string(FIND "${markdown}" "${open}" at)
    string(SUBSTRING "${markdown}" 0 ${at} between)
    if(between MATCHES "<!-- /?user")
      message(FATAL_ERROR "a marker outside the user parts: \"${between}\"")
    endif()
    string(LENGTH "${open}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${markdown}" ${at} -1 markdown)
    string(FIND "${markdown}" "${close}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "a user part is not closed: \"${markdown}\"")
    endif()
    string(SUBSTRING "${markdown}" 0 ${at} part)
    string(LENGTH "${close}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${markdown}" ${at} -1 markdown)
    if(part MATCHES "<!--")
      message(FATAL_ERROR "a user part holds a marker: \"${part}\"")
    endif()
    if(reader IN_LIST readers)
      string(STRIP "${part}" part)
      if(text STREQUAL "")
        set(text "${part}\n")
      elseif(part MATCHES "^- " AND text MATCHES "(^|\n\n)- ([^\n]|\n[^\n])*\n$")
        string(APPEND text "${part}\n")
      else()
        string(APPEND text "\n${part}\n")
      endif()
    endif()
  endwhile()
  if(markdown MATCHES "<!-- /?user")
    message(FATAL_ERROR "a marker outside the user parts: \"${markdown}\"")
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# Fails unless every link in `text` is a link to a heading in it, or to a web address.
function(rurarove_check_links reader text)
  string(REGEX MATCHALL "\n#+ [^\n]*" headings "\n${text}")
  set(anchors "")
  foreach(heading IN LISTS headings)
    # The anchor a Markdown renderer gives it ("\n## When input ends": when-input-ends).
    string(REGEX REPLACE "^\n#+ " "" anchor "${heading}")
    string(TOLOWER "${anchor}" anchor)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
    string(REPLACE " " "-" anchor "${anchor}")
    list(APPEND anchors "${anchor}")
  endforeach()
  string(REGEX MATCHALL "\\]\\([^)]*\\)" links "${text}")
  string(REPLACE "](" "(" links "${links}") # a list keeps what follows a lone "]" together
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\(#(.*)\\)$" "\\1" anchor "${link}")
    if(link MATCHES "^\\(https://")
      continue()
    elseif(NOT anchor STREQUAL link AND anchor IN_LIST anchors)
      continue()
    endif()
    message(FATAL_ERROR "the ${reader} text links to \"${link}\", which it does not hold")
  endforeach()
endfunction()
