# What both Linux cross toolchains share; `triple` names the target, `emulator` the qemu-user
# program that runs its programs here (binfmt is not available, so the emulator is named).
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/cross-root.cmake)
# The program is static; the tests are not, so qemu finds their libraries in the target's root.
set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator} -L /usr/${triple})
