#!/usr/bin/env bash
# man_page_test.sh PAGE DESCRIPTION: the hand-written man page PAGE renders without a warning
# from man, its NAME line reads "NAME - DESCRIPTION" to the whatis database, and it has the
# sections a reader looks for, in the usual order.
set -euo pipefail
page="$1" description="$2"
name="$(basename "${page%.*}")"
section="${page##*.}"
status=0

warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
if [ -n "$warnings" ]; then
  echo "$page: man warns:"
  echo "$warnings"
  status=1
fi

whatis="$(lexgrog "$page")"
if [ "$whatis" != "$page: \"$name - $description\"" ]; then
  echo "$page: whatis reads $whatis, not \"$name - $description\""
  status=1
fi

if [ "$section" = 1 ]; then
  wanted=(NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO")
else
  wanted=(NAME SYNOPSIS DESCRIPTION ENVIRONMENT EXAMPLES "SEE ALSO")
fi
mapfile -t present < <(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page")
next=0
for heading in "${present[@]}"; do
  [ $next -lt ${#wanted[@]} ] && [ "$heading" = "${wanted[$next]}" ] && next=$((next + 1))
done
if [ $next -lt ${#wanted[@]} ]; then
  echo "$page: no section ${wanted[$next]} in its place (sections: ${present[*]})"
  status=1
fi
exit $status
