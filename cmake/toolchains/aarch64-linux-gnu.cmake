# 64-bit ARM (arm64-v8a class) with Debian's cross compiler; tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZAMTO_CROSS_TRIPLE aarch64-linux-gnu)
set(ZAMTO_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
