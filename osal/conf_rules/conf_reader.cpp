// How a configuration file is cut into pieces and lines, and which of their text may be shown.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "conf_rules.h"

namespace zamto {
namespace conf {

// Reads a configuration file in pieces of at most kPieceSize - 1 bytes, splits each piece into key
// and value, and stores the values of known keys in the record. read_file drives the loop:
// read_piece fills one buffer, parse_line cuts it up in place, and the event callbacks run before
// the next read. The pointers in a parsed line lead into that buffer, so they hold only until
// then. An overlong line arrives as several pieces, each parsed by itself but counted as one line.
bool read_piece(FILE *file, Piece &piece) {
  size_t length = 0;
  int c = 0;
  // The length is tested before getc, so a full piece takes no extra byte from the file. A line of
  // kPieceSize + 9 bytes gives a piece of kPieceSize - 1 bytes and then one of 10.
  while (length < kPieceSize - 1 && (c = getc(file)) != EOF) {
    piece.text[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  piece.text[length] = '\0';
  piece.length = length;
  // False for a piece cut off by the size limit and for a last line without a newline. The length
  // test keeps an empty piece from reading before the buffer.
  piece.ends_line = length > 0 && piece.text[length - 1] == '\n';
  // As with fgets: a read error drops what the failed read took.
  return length > 0 && !ferror(file);
}

// isspace takes only unsigned char values or EOF, and a byte from 0x80 up is negative where char
// is signed.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Trims in place and returns a pointer into text, or null if there is nothing but white space.
// Only the end is cut off: leading blanks stay in the buffer, so text itself still begins with
// them.
char *zamto_conf_trim_space(char *text) {
  char *start = text;
  while (*start != '\0' && is_space(*start)) ++start;
  // Returning here leaves blank text unchanged and guarantees a non-space character at start,
  // where the backward scan below must stop.
  if (*start == '\0') return nullptr;
  char *end = text + strlen(text);
  while (end > start && is_space(end[-1])) --end;
  *end = '\0';
  return start;
}

// Writes terminators into text and returns pointers into it. For "A = b=c" the key is "A", the
// value "b" and the rest "c". The key is filled in even when the line is no usable setting, which
// lets read_file recognise a password key there too.
Line parse_line(char *text) {
  Line line{LineKind::kBlank, nullptr, nullptr, nullptr};
  char *trimmed = zamto_conf_trim_space(text);
  if (trimmed == nullptr) return line;
  // Tested after trimming, so an indented '#' also starts a comment. A '#' further on is ordinary
  // text: "A=b # c" has the value "b # c".
  if (*trimmed == '#') {
    line.kind = LineKind::kComment;
    return line;
  }
  // Must be looked up before strtok_r, which overwrites the '=' it stops at.
  const bool has_equals = strchr(text, '=') != nullptr;
  char *save = nullptr;
  // strtok_r treats a run of '=' as one separator, so "A==b" gives the key "A" and the value "b".
  char *key_part = strtok_r(text, "=", &save);
  char *value_part = key_part ? strtok_r(nullptr, "=", &save) : nullptr;
  if (key_part) line.key = zamto_conf_trim_space(key_part);
  if (value_part) line.value = zamto_conf_trim_space(value_part);
  if (!has_equals) {
    line.kind = LineKind::kNoEquals;
  } else if (line.key == nullptr) {
    // Reached by " = x": the blank before the '=' is still in text, becomes the key part and trims
    // to null.
    line.kind = LineKind::kEmptyKey;
  } else if (line.value == nullptr) {
    // Both "A=" and "A=   " end here, so the record keeps the value it had.
    line.kind = LineKind::kEmptyValue;
  } else {
    line.kind = LineKind::kSetting;
    // After the last token, C libraries leave save either null or at the terminator, so both are
    // tested. "A=b=" has no rest.
    line.rest = (save != nullptr && *save != '\0') ? save : nullptr;
  }
  return line;
}

// Everything but kAsWritten gives the mask, and text is then not looked at. Otherwise the caller
// gets its own pointer back, not a copy.
const char *shown_text(Shown shown, const char *text) {
  return shown == Shown::kAsWritten ? text : kPasswordMask;
}

// Updates the record in file order and leaves fields without a usable setting as they were. Range
// limits are not applied here. Each event callback may be null. The result is that of copying the
// pipe prefix; the loop ends alike at the end of the file and on a failed read.
bool read_file(FILE *file, zamto_conf_s_type &record, const char *pipe_prefix,
               const ReadEvents &events) {
  Piece piece;
  PieceInfo info{&piece, 0, false, false, Shown::kAsWritten, {}};
  bool starts_line = true;
  bool in_password_line = false;  // the file line this piece belongs to began with the password
  while (read_piece(file, piece)) {
    // Taken before starts_line is updated for the next piece. For a line in two pieces, the first
    // raises line_no and the second has continues_line set under the same number.
    info.continues_line = !starts_line;
    if (starts_line) ++info.line_no;
    starts_line = piece.ends_line;
    // Must come before parse_line, which puts terminators of its own into the text: "A=b\n" has
    // length 4 and strlen 4 here, but strlen 1 after parsing.
    info.holds_nul = strlen(piece.text) < piece.length;
    info.line = parse_line(piece.text);
    // Each piece is judged by its own key; the rest of a password line shows nothing at all.
    const bool own_password_key = info.line.key != nullptr && is_password_key(info.line.key);
    // Only the first piece of a line decides this; later pieces inherit it, as the key is no
    // longer in their text.
    if (!info.continues_line) in_password_line = own_password_key;
    // The inherited state is tested first, so a later piece of a password line shows nothing even
    // if it looks like a password setting itself.
    info.shown = info.continues_line && in_password_line ? Shown::kNothing
                 : own_password_key                      ? Shown::kValueMasked
                                                         : Shown::kAsWritten;
    // Sent before the filter below, so blank lines, comments and malformed lines are reported too.
    if (events.piece) events.piece(events.context, info);
    if (info.line.kind != LineKind::kSetting) continue;

    // This look-up is case-sensitive while the password test is not: "ssid_pwd=x" is masked but
    // sets nothing. The setting event then gets a null key.
    const Key *key = find_key(info.line.key);
    if (events.setting) events.setting(events.context, info, key);
    if (key == nullptr) continue;
    const Stored stored = store_value(record, *key, info.line.value);
    if (events.stored) events.stored(events.context, info, *key, stored);
  }
  // Done last so that the caller's prefix replaces any PIPE_NAME_PREFIX the file has set.
  return copy_text(record.PIPE_NAME_PREFIX, pipe_prefix);
}

}  // namespace conf
}  // namespace zamto
