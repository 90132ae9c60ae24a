# Reads an init .rc file as Android's init would and reports every line it would not take:
# sections (on, service, import) at the start of a line, their commands and options indented
# beneath them, modes in octal, owners and groups among the platform's users; and a mkdir only
# of the folders the kit owns (or below them): init gives an existing folder the mode and owner
# its mkdir names, so a folder of the chipset's or another service's would be taken over.
#   awk -v own_folders="DIR..." -f init_rc_check.awk FILE...
# prints FILE:LINE: reason, exits 1 on any
function fail(why) {
  printf "%s:%d: %s\n", FILENAME, FNR, why
  failed = 1
}
function is_mode(text) { return text ~ /^0?[0-7][0-7][0-7]$/ }
function is_path(text) { return text ~ /^\/[^ \t]*$/ }
function is_own(path,    i) {
  for (i in owned)
    if (path == owned[i] || index(path, owned[i] "/") == 1) return 1
  return 0
}
function check_owners(first, last,    i) {
  for (i = first; i <= last; i++)
    if (!($i in users)) fail("unknown user or group \"" $i "\"")
}
function check_command(    n) {
  n = NF
  if ($1 == "mkdir") {
    if (n < 2 || n > 5) fail("mkdir PATH [MODE [OWNER [GROUP]]]")
    else {
      if (!is_path($2)) fail("not an absolute path: " $2)
      else if (!is_own($2)) fail("mkdir of a folder the kit does not own: " $2)
      if (n >= 3 && !is_mode($3)) fail("not an octal mode: " $3)
      if (n >= 4) check_owners(4, n)
    }
  } else if ($1 == "chmod") {
    if (n != 3 || !is_mode($2) || !is_path($3)) fail("chmod MODE PATH")
  } else if ($1 == "chown") {
    if (n < 3 || n > 4 || !is_path($NF)) fail("chown OWNER [GROUP] PATH")
    else check_owners(2, n - 1)
  } else if ($1 == "restorecon" || $1 == "rm" || $1 == "rmdir") {
    if (n < 2 || !is_path($NF)) fail($1 " PATH")
  } else if ($1 == "start" || $1 == "stop" || $1 == "restart" || $1 == "class_start") {
    if (n != 2) fail($1 " NAME")
  } else if ($1 == "setprop" || $1 == "write" || $1 == "symlink" || $1 == "copy") {
    if (n != 3) fail($1 " takes two arguments")
  } else {
    fail("unknown command \"" $1 "\"")
  }
}
function check_option(    n) {
  n = NF
  if ($1 == "class") {
    if (n < 2) fail("class NAME...")
  } else if ($1 == "user") {
    if (n != 2) fail("user NAME")
    else check_owners(2, 2)
  } else if ($1 == "group") {
    if (n < 2) fail("group NAME...")
    else check_owners(2, n)
  } else if ($1 == "socket") {
    if (n < 4 || n > 7 || $3 !~ /^(stream|dgram|seqpacket)$/ || !is_mode($4))
      fail("socket NAME TYPE MODE [USER [GROUP [SECLABEL]]]")
    else if (n >= 5) check_owners(5, n < 6 ? n : 6)
  } else if ($1 == "disabled" || $1 == "oneshot" || $1 == "critical") {
    if (n != 1) fail($1 " takes no argument")
  } else if ($1 == "seclabel" || $1 == "capabilities" || $1 == "task_profiles" ||
             $1 == "writepid" || $1 == "interface") {
    if (n < 2) fail($1 " needs an argument")
  } else {
    fail("unknown service option \"" $1 "\"")
  }
}
BEGIN {
  split(own_folders, owned)
  split("root system shell log gps inet radio wifi media audio net_admin net_raw vendor_qti", u)
  for (i in u) users[u[i]] = 1
  split("early-init init late-init post-fs post-fs-data early-boot boot charger", t)
  for (i in t) triggers[t[i]] = 1
}
FNR == 1 { section = "" }
/^[ \t]*(#|$)/ { next }
/^[^ \t]/ {
  if ($1 == "on") {
    section = "on"
    if (NF < 2 || NF % 2 == 1) fail("on TRIGGER [&& TRIGGER]...")
    for (i = 2; i <= NF; i++) {
      if ((i - 2) % 2 == 1) {
        if ($i != "&&") fail("triggers are joined by &&")
      } else if (!($i in triggers) && $i !~ /^property:[a-z0-9_.]+=/) {
        fail("unknown trigger \"" $i "\"")
      }
    }
  } else if ($1 == "service") {
    section = "service"
    if (NF < 3 || $2 !~ /^[A-Za-z0-9_.-]+$/ || !is_path($3)) fail("service NAME PATH [ARG...]")
  } else if ($1 == "import") {
    section = ""
    if (NF != 2) fail("import PATH")
  } else {
    fail("not a section: \"" $1 "\"")
  }
  next
}
{
  if (section == "on") check_command()
  else if (section == "service") check_option()
  else fail("indented line outside a section")
}
END { exit failed }
