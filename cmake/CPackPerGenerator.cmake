# Read by CPack for each generator: the Debian package takes the files named as Debian wants
# them, every other package the files as they are, with the readme at the top, each all in one
# package.
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified readme debian)
  # The readmes' opening, as the build made it (cmake/LinuxPackages.cmake).
  file(READ ${CPACK_RURAROVE_DESCRIPTION} CPACK_DEBIAN_PACKAGE_DESCRIPTION)
else()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL Unspecified top_readme archive)
endif()
