# The Linux releases: a tar.gz, and a Debian package for the target's architecture. Both hold
# the program, its manual page, its desktop entry, the README, the licence and the changes.

# The texts for Linux users: the readme, the manual page, dated from the newest release in
# CHANGELOG.md (RURAROVE_DATE), and the package's description, which CPack reads when it packs
# (cmake/CPackPerGenerator.cmake).
set(manual ${PROJECT_BINARY_DIR}/rurarove.1)
rurarove_user_text(manual ${manual} --date ${RURAROVE_DATE})
# gzip -n leaves out the name and time, so the same page packs to the same bytes.
add_custom_command(OUTPUT ${manual}.gz COMMAND gzip -9 -n -k -f ${manual} DEPENDS ${manual}
                   COMMENT "Compressing the manual page" VERBATIM)
set(RURAROVE_USER_README ${PROJECT_BINARY_DIR}/user/README.md)
rurarove_user_text(linux ${RURAROVE_USER_README})
set(CPACK_RURAROVE_DESCRIPTION ${PROJECT_BINARY_DIR}/debian/description)
rurarove_user_text(debian ${CPACK_RURAROVE_DESCRIPTION})
add_custom_target(user_texts ALL DEPENDS ${manual}.gz ${RURAROVE_USER_README}
                                         ${CPACK_RURAROVE_DESCRIPTION})

set(CPACK_PACKAGE_CONTACT "rurarove maintainers <maintainers@users.noreply.c-seed-ef65bd03.example>")

# Debian wants CHANGELOG.md as a Debian changelog: made from it, never kept by hand.
set(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/debian)
add_custom_command(
  OUTPUT ${debian_changelog}.gz
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.py
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md "${CPACK_PACKAGE_CONTACT}" ${debian_changelog}
  COMMAND gzip -9 -n -f ${debian_changelog}
  DEPENDS CHANGELOG.md cmake/debian_changelog.py
  COMMENT "Writing the Debian changelog" VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog}.gz)

install(TARGETS rurarove RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where desktops look for it; Debian's trigger then lists it for the ROM's type.
install(FILES packaging/rurarove.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The readme lies with the other documents, but at the top of the folder the tar.gz unpacks
# to, where its reader looks first.
install(FILES ${RURAROVE_USER_README} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT readme)
install(FILES ${RURAROVE_USER_README} DESTINATION . COMPONENT top_readme EXCLUDE_FROM_ALL)
# The tar.gz holds the files as they are named everywhere else; the Debian package holds them
# where and as Debian looks for them, with the checks it passes over and why. Only the package
# asks for the latter: `cmake --install` puts down the files as everywhere else.
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT archive)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright COMPONENT debian
        EXCLUDE_FROM_ALL)
install(FILES ${debian_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian
        EXCLUDE_FROM_ALL)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME rurarove COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR TGZ DEB)
# Picks the component of each generator.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackPerGenerator.cmake)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set the start level of the Sonic 2 autodemo ROM")
# The program is linked statically: it depends on nothing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "armv7l")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
else()
  message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
endif()
