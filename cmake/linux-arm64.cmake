# Cross build for 64-bit ARM Linux (arm64: Raspberry Pi OS 64-bit, ARM laptops) with Debian's
# g++-aarch64-linux-gnu; tests run under qemu-aarch64 from Debian's qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
set(emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
