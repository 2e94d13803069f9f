# Packs the Debian package as the package step does, into WORK, or takes the PACKAGE given (a
# released one), and fails unless it holds what it must, where Debian wants it, with the right
# fields, its readme and its description the ones for Linux users (checked by PYTHON running
# USERTEXT: doc/usertext.py), its desktop entry valid and, given DESKTOP_ENTRY, that very file,
# and lintian finds nothing to say. WORK is a scratch folder of its own.
# Usage: cmake (-DCPACK_CONFIG=... | -DPACKAGE=...) -DWORK=... -DVERSION=... -DARCHITECTURE=...
#        -DPYTHON=... -DUSERTEXT=... [-DDESKTOP_ENTRY=...] -P check_debian.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(PACKAGE)
  set(package ${PACKAGE})
else()
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${CPACK_CONFIG} -B ${WORK} -G DEB
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(package ${WORK}/rurarove_${VERSION}_${ARCHITECTURE}.deb)
  if(NOT status EQUAL 0 OR NOT EXISTS ${package})
    message(FATAL_ERROR "cpack made no ${package} (status ${status}):\n${output}")
  endif()
endif()

execute_process(COMMAND dpkg-deb -f ${package} OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
foreach(field IN ITEMS "Package: rurarove" "Version: ${VERSION}" "Architecture: ${ARCHITECTURE}"
                       "Maintainer: [^\n]+ <[^\n]+@[^\n]+>" "Section: utils"
                       "Description: [^\n]+\n [^\n]+")
  if(NOT fields MATCHES "(^|\n)${field}")
    message(FATAL_ERROR "${package}: no field matching \"${field}\" in:\n${fields}")
  endif()
endforeach()
if(fields MATCHES "(^|\n)(Depends|Pre-Depends):")
  message(FATAL_ERROR "${package}: a static program depends on nothing, yet:\n${fields}")
endif()

execute_process(COMMAND dpkg-deb -c ${package} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
foreach(file IN ITEMS usr/bin/rurarove usr/share/man/man1/rurarove.1.gz
                      usr/share/applications/rurarove.desktop
                      usr/share/doc/rurarove/README.md usr/share/doc/rurarove/copyright
                      usr/share/doc/rurarove/changelog.gz)
  if(NOT listing MATCHES " \\./${file}\n")
    message(FATAL_ERROR "${package}: no ${file} in:\n${listing}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb -x ${package} ${WORK}/tree COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PYTHON} ${USERTEXT} check linux
                        ${WORK}/tree/usr/share/doc/rurarove/README.md --version ${VERSION}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${package}: its README.md is not the one for users")
endif()
execute_process(COMMAND dpkg-deb -f ${package} Description OUTPUT_FILE ${WORK}/description
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PYTHON} ${USERTEXT} check debian ${WORK}/description --version ${VERSION}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${package}: its description is not the readmes' opening")
endif()

set(entry ${WORK}/tree/usr/share/applications/rurarove.desktop)
execute_process(COMMAND desktop-file-validate ${entry} RESULT_VARIABLE status
                OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR said)
  message(FATAL_ERROR "${package}: desktop-file-validate on its desktop entry:\n${said}")
endif()
if(DESKTOP_ENTRY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DESKTOP_ENTRY} ${entry}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${package}: its desktop entry is not ${DESKTOP_ENTRY}")
  endif()
endif()

# Any error or warning fails; what is passed over is in packaging/lintian-overrides, with why.
execute_process(COMMAND lintian --fail-on error,warning ${package}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian on ${package}:\n${report}")
endif()
message(STATUS "lintian on ${package}: ${report}")
file(REMOVE_RECURSE ${WORK})
