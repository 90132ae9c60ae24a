# Turns clang's record layout dump (-fdump-record-layouts) into one table per exported record:
# its size and alignment, then each field's offset, name and type.
/^\*\*\* Dumping AST Record Layout/ { record = ""; next }
record == "" && match($0, /^ +0 \| /) {
  name = substr($0, RLENGTH + 1)
  sub(/^struct /, "", name)
  if (name ~ /^zamto_/) { record = name; fields = "" } else record = "-"
  next
}
record == "-" || record == "" { next }
match($0, /^ +[0-9]+ \|   [^ ]/) {
  offset = $1
  line = substr($0, index($0, "|") + 4)
  field = line
  sub(/.* \**/, "", field)
  type = substr(line, 1, length(line) - length(field))
  sub(/ +$/, "", type)
  fields = fields sprintf("  %5d  %s (%s)\n", offset, field, type)
  next
}
match($0, /\[sizeof=[0-9]+, .*align=[0-9]+/) {
  size = $0; sub(/.*sizeof=/, "", size); sub(/,.*/, "", size)
  align = $0; sub(/.* align=/, "", align); sub(/[^0-9].*/, "", align)
  printf "%s: size %d, align %d\n%s", record, size, align, fields
  record = "-"
}
