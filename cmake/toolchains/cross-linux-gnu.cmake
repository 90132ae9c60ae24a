# Shared part of the Debian cross toolchains: ZAMTO_CROSS_TRIPLE and ZAMTO_CROSS_QEMU are set by
# the file that includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZAMTO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZAMTO_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZAMTO_CROSS_TRIPLE})

# The cross compiler's own runtime lives in /usr/<triple>; multiarch packages (liblog, gtest)
# in /usr/lib/<triple>. Search both, and never the build machine's libraries.
set(CMAKE_FIND_ROOT_PATH /usr/${ZAMTO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Target programs run under qemu-user. Its loader prefix is the cross runtime, and the cross
# libc must come before the multiarch one of another Debian revision (liblog's run path points
# at the multiarch folders), or the loader mixes the two and threads crash.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${ZAMTO_CROSS_QEMU} -L /usr/${ZAMTO_CROSS_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${ZAMTO_CROSS_TRIPLE}/lib:/usr/lib/${ZAMTO_CROSS_TRIPLE})
