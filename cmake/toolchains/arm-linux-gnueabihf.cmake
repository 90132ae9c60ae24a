# 32-bit ARM (armeabi-v7a class, ILP32) with Debian's cross compiler; tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZAMTO_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZAMTO_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
# GCC notes every std::vector iterator passed by value that GCC 7.1 passed differently: nothing
# here mixes objects from compilers that old, so the note is noise in every build log.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
