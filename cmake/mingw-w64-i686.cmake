# Cross build for 32-bit Windows with Debian's mingw-w64. Built and checked, not run: this
# kernel does not execute 32-bit programs, so Wine cannot start it here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
