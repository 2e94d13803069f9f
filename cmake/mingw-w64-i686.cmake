# Cross build for 32-bit Windows with Debian's mingw-w64; tests run under Wine. Debian's 64-bit
# Wine runs a 32-bit .exe in its wow64 mode once it has Wine's 32-bit DLLs, which the tests
# fetch once into the build tree (cmake/wine-i386-dlls.sh, a test fixture); the private Wine
# prefix must be made with WINEDLLPATH already pointing there, or it cannot start 32-bit
# programs. Without those DLLs a 32-bit program prints nothing and exits with 0, which is why
# the tests check what a program prints, never its exit status alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

set(RURAROVE_WINE_I386_DLLS ${CMAKE_BINARY_DIR}/wine-i386)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDLLPATH=${RURAROVE_WINE_I386_DLLS}
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
