# Cross build for 32-bit ARM Linux with hardware floating point (armhf, ARMv7: Raspberry Pi OS
# 32-bit and its kin) with Debian's g++-arm-linux-gnueabihf; tests run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(triple arm-linux-gnueabihf)
set(emulator qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
