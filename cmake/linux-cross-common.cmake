# What both Linux cross toolchains share; `triple` names the target, `emulator` the qemu-user
# program that runs its programs here (binfmt is not available, so the emulator is named).
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The program is static; the tests are not, so qemu finds their libraries in the target's root.
set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator} -L /usr/${triple})
