# Run at install time (see CMakeLists.txt): writes ZAMTO_PC_OUT from ZAMTO_PC_STAGE for the
# prefix being installed to. pkg-config hands paths on as written, into modules' include
# options and run paths, so the prefix is normalised: no "..", no "//", no trailing "/".
cmake_path(SET ZAMTO_PC_PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" ZAMTO_PC_PREFIX "${ZAMTO_PC_PREFIX}")
configure_file("${ZAMTO_PC_STAGE}" "${ZAMTO_PC_OUT}" @ONLY)
