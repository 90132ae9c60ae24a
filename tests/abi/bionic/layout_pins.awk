# Copies the library's layout pins out of its sources, so that they compile for another ABI on
# their own: every static assertion on an offset or size of a zamto_ record, and the helper
# function and macro that the shared-state pins use.
state == "statement" { print; if (/;$/) state = ""; next }
state == "function" { print; if (/^}$/) state = ""; next }
state == "macro" { print; if (!/\\$/) state = ""; next }
/^constexpr size_t aligned_up\(/ { print; state = "function"; next }
/^#define ZAMTO_OS_DATA_FOLLOWS/ { print; state = "macro"; next }
/^#undef ZAMTO_OS_DATA_FOLLOWS/ { print; next }
/^(static_assert\((offsetof|sizeof)\((struct )?zamto_|ZAMTO_OS_DATA_FOLLOWS\()/ {
  print
  if (!/;$/) state = "statement"
}
