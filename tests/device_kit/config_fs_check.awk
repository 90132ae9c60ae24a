# Reads a config.fs as the platform's fs_config generator does, for file entries: each
# [path] section has an octal mode, a user and a group (AID_ names) and caps. A section for
# the configuration file must keep it from other users: it holds SSID_PWD.
#   awk -f config_fs_check.awk FILE      prints FILE:LINE: reason, exits 1 on any
function fail(line, why) {
  printf "%s:%d: %s\n", FILENAME, line, why
  failed = 1
}
function close_section() {
  if (path == "") return
  if (!("mode" in seen) || !("user" in seen) || !("group" in seen) || !("caps" in seen))
    fail(start, "[" path "] needs mode, user, group and caps")
  if (path ~ /zamto_os\.conf$/ && ("mode" in seen) && (mode !~ /0$/ || group != "AID_GPS"))
    fail(start, "[" path "] holds SSID_PWD: group AID_GPS, nothing for other users")
  delete seen
}
/^[ \t]*(#|$)/ { next }
/^\[[^]\/][^]]*\]$/ {
  close_section()
  path = substr($0, 2, length($0) - 2)
  start = FNR
  next
}
path != "" && /^[a-z]+: / {
  key = substr($1, 1, length($1) - 1)
  value = $2
  if (key in seen) fail(FNR, key " given twice")
  seen[key] = 1
  if (key == "mode") {
    mode = value
    if (value !~ /^0[0-7][0-7][0-7][0-7]?$/) fail(FNR, "not an octal mode: " value)
  } else if (key == "user" || key == "group") {
    if (value !~ /^AID_[A-Z0-9_]+$/) fail(FNR, "not an AID name: " value)
    if (key == "group") group = value
  } else if (key == "caps") {
    if (value !~ /^[0-9A-Z_ ]+$/) fail(FNR, "not a capability list: " value)
  } else {
    fail(FNR, "unknown key \"" key "\"")
  }
  next
}
{ fail(FNR, "neither a [path] section nor a key: value line") }
END {
  close_section()
  exit failed
}
