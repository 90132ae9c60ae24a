# zamto_tool(NAME [SCRIPT FILE] [DESCRIPTION TEXT])
#
# Registers a tool: the executable target NAME (linked with zamto_tool_cli), or with SCRIPT the
# script FILE installed as NAME. Either is installed to bin/, and its man page NAME.1 is made at
# build time by help2man from the tool's --help and --version and installed to
# share/man/man1/. DESCRIPTION is the one-line summary at the top of the man page.
#
# Every registered tool is listed in the global property ZAMTO_TOOLS as "NAME=PATH" (PATH a
# generator expression for targets), so that tests can reach all of them.
find_program(ZAMTO_HELP2MAN help2man)
if(NOT ZAMTO_HELP2MAN)
  message(FATAL_ERROR "help2man is needed to make the tools' man pages (package help2man)")
endif()

function(zamto_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SCRIPT;DESCRIPTION" "")
  if(ARG_SCRIPT)
    get_filename_component(program "${ARG_SCRIPT}" ABSOLUTE)
    install(PROGRAMS "${program}" DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name})
    set(depends "${program}")
  else()
    target_link_libraries(${name} PRIVATE zamto_tool_cli)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(program "$<TARGET_FILE:${name}>")
    set(depends ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZAMTO_TOOLS "${name}=${program}")

  # A cross build runs its tools for help2man through a wrapper that starts the emulator.
  set(help_program "${program}")
  if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT ARG_SCRIPT)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    set(help_program "${CMAKE_CURRENT_BINARY_DIR}/${name}-emulated")
    file(GENERATE OUTPUT "${help_program}" CONTENT "#!/bin/sh\nexec ${emulator} ${program} \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
  endif()
  set(page "${CMAKE_CURRENT_BINARY_DIR}/${name}.1")
  set(summary)
  if(ARG_DESCRIPTION)
    set(summary "--name=${ARG_DESCRIPTION}")
  endif()
  add_custom_command(OUTPUT "${page}"
    COMMAND "${ZAMTO_HELP2MAN}" --no-info --section=1 ${summary} --output=${page} "${help_program}"
    DEPENDS ${depends}
    COMMENT "Man page of ${name}"
    VERBATIM)
  add_custom_target(${name}-man ALL DEPENDS "${page}")
  install(FILES "${page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
