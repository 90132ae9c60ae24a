# zamto_man_page(FILE DESCRIPTION)
#
# Installs the hand-written man page FILE (its section is its extension) to share/man/, and
# lists it in the global property ZAMTO_MAN_PAGES as "FILE=DESCRIPTION", DESCRIPTION being the
# one-line summary of its NAME section, for the tests that render every page.
function(zamto_man_page file description)
  get_filename_component(file "${file}" ABSOLUTE)
  string(REGEX MATCH "[^.]+$" section "${file}")
  install(FILES "${file}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
  set_property(GLOBAL APPEND PROPERTY ZAMTO_MAN_PAGES "${file}=${description}")
endfunction()

# zamto_tool(NAME [SCRIPT FILE [INSTALLED FILE]] DESCRIPTION TEXT)
#
# Registers a program of bin/: the executable target NAME (linked with zamto_tool_cli), or with
# SCRIPT the script FILE, installed as NAME (or INSTALLED, a variant of it made for the
# installed tree). Its man page is man/NAME.1, DESCRIPTION the summary at its top.
#
# Every registered tool is listed in the global property ZAMTO_TOOLS as "NAME=PATH" (PATH a
# generator expression for targets), so that tests can reach all of them.
function(zamto_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SCRIPT;INSTALLED;DESCRIPTION" "")
  if(ARG_SCRIPT)
    get_filename_component(program "${ARG_SCRIPT}" ABSOLUTE)
    set(installed "${program}")
    if(ARG_INSTALLED)
      set(installed "${ARG_INSTALLED}")
    endif()
    install(PROGRAMS "${installed}" DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name})
  else()
    target_link_libraries(${name} PRIVATE zamto_tool_cli)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(program "$<TARGET_FILE:${name}>")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZAMTO_TOOLS "${name}=${program}")
  zamto_man_page("${PROJECT_SOURCE_DIR}/man/${name}.1" "${ARG_DESCRIPTION}")
endfunction()
