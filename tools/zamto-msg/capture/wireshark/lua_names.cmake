# Writes the Wireshark dissector with the library's own tables: the module and message-type
# identifiers from the public header, the trace kinds and refusals from the tap's vocabulary.
# Run at build time (cmake -P) with HEADER, KINDS, TEMPLATE and OUTPUT set, so that a name
# added to either header reaches the dissector with no other edit.
file(READ "${HEADER}" header)
file(READ "${KINDS}" kinds)

# "NAME = VALUE" enumerators whose name starts with `prefix`, as Lua table entries.
function(lua_enumerators text prefix out)
  string(REGEX MATCHALL "${prefix}[A-Z0-9_]+ *= *(0x)?[0-9a-fA-F]+" found "${text}")
  set(entries "")
  foreach(item IN LISTS found)
    string(REGEX REPLACE " *= *" ";" pair "${item}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    string(APPEND entries "  [${value}] = \"${name}\",\n")
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# X(NAME, "text", ...) entries of one X-macro list, numbered from 1 in their order.
function(lua_x_entries text list out)
  # The macro's lines: each but its last ends in a backslash.
  string(REGEX MATCH "#define ${list}\\(X\\)([^\n]*\\\\\n)+[^\n]*" body "${text}")
  string(REGEX MATCHALL "X\\([A-Z_]+, \"[a-z-]+\"" found "${body}")
  set(entries "")
  set(number 1)
  foreach(item IN LISTS found)
    string(REGEX REPLACE "X\\([A-Z_]+, \"([a-z-]+)\"" "\\1" name "${item}")
    string(APPEND entries "  [${number}] = \"${name}\",\n")
    math(EXPR number "${number} + 1")
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

lua_enumerators("${header}" "ZAMTO_MODULE_" MODULES)
lua_enumerators("${header}" "MSG_TYPE_" MSG_TYPES)
lua_x_entries("${kinds}" "ZAMTO_TRACE_KINDS" KINDS)
lua_x_entries("${kinds}" "ZAMTO_TRACE_REFUSALS" REFUSALS)
foreach(table MODULES MSG_TYPES KINDS REFUSALS)
  if("${${table}}" STREQUAL "")
    message(FATAL_ERROR "lua_names.cmake: no ${table} found")
  endif()
endforeach()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
