// conf_rules.h - the rules of the configuration file, in one place for the library's reader
// and for zamto-conf: the key table, how a file is cut into pieces and lines, the conversions,
// the range limits, the pipe prefix reset and which text may be shown.
//
// The component logs nothing and allocates nothing; it works on any zamto_conf_s_type record,
// so the tool fills a record of its own exactly as the library fills zamto_conf. It needs only
// libc (it is linked into the library, which carries no C++ runtime).
#ifndef ZAMTO_CONF_RULES_H
#define ZAMTO_CONF_RULES_H

#include <stddef.h>
#include <stdio.h>

#include "zamto_os_api.h"

namespace zamto {
namespace conf {

// ---- Keys -------------------------------------------------------------------------------

struct Key {
  int32 type;  // ZAMTO_CONF_TYPE_*
  const char *name;
  size_t offset;  // of the field in zamto_conf_s_type
  size_t size;    // the store writes no byte beyond it
};

constexpr size_t kKeyCount = 116;
extern const Key kKeys[kKeyCount];  // in record order

// Exact comparison, as the reader matches keys; null when none matches.
const Key *find_key(const char *name);
// Ignoring case; null when none matches.
const Key *find_key_ignoring_case(const char *name);

inline char *field_of(zamto_conf_s_type &record, const Key &key) {
  return reinterpret_cast<char *>(&record) + key.offset;
}
inline const char *field_of(const zamto_conf_s_type &record, const Key &key) {
  return reinterpret_cast<const char *>(&record) + key.offset;
}

// ---- Record steps -----------------------------------------------------------------------

// Copies text into a string field, at most 63 characters plus NUL. True when text was cut.
bool copy_text(char (&field)[ZAMTO_CONF_STR_LEN], const char *text);

// Clears every byte of record and sets every field to its built-in value, PIPE_NAME_PREFIX to
// pipe_prefix. True when pipe_prefix was cut (the other built-in texts fit).
bool set_defaults(zamto_conf_s_type &record, const char *pipe_prefix);

// True for the key whose value does not last: after the file, PIPE_NAME_PREFIX goes back to
// the platform's prefix (read_file), so a file cannot move the pipes away from where the other
// processes look for them.
bool is_reset_after_reading(const Key &key);

struct Range {
  size_t offset;  // of an int32 field
  int32 least;
  int32 greatest;
};
// The range key's field is held to, or null.
const Range *range_of(const Key &key);
int32 held_to(const Range &range, int32 value);
// Holds every ranged field to its range, in the table's order.
void apply_range_limits(zamto_conf_s_type &record);

// ---- Conversions ------------------------------------------------------------------------

// Integers read the same on every ABI: the text is converted as a 64-bit number (saturating
// beyond it) and the field keeps its low 32 bits, as the 64-bit platforms' atoi gives.
struct IntText {
  int32 number;
  bool whole;           // the text is all number (optional sign and digits)
  bool beyond_32_bits;  // the number did not fit in 32 bits
};
IntText read_int(const char *text);

// Floats as sscanf's "%f" reads them; a text that does not begin with a number converts to
// nothing.
struct FloatText {
  bool converted;
  float number;       // when converted
  bool whole;         // the text is all number
  bool beyond_float;  // outside what a float holds
};
FloatText read_float(const char *text);

// What a store did: the converted integer (before a 16-bit field takes its low bits), the
// float field's value afterwards, the string field's text, and whether a string was cut.
struct Stored {
  int32 number;
  float real;
  const char *text;
  bool cut;
  bool whole;     // INT, FLOAT: the value was all number
  bool beyond;    // INT: beyond 32 bits; FLOAT: beyond a float
  bool converted; // FLOAT: a number was read (otherwise the field kept its value)
};
Stored store_value(zamto_conf_s_type &record, const Key &key, const char *value);

// ---- Pieces and lines -------------------------------------------------------------------

// One read takes at most 255 bytes, up to and including a line feed; the rest of a longer
// line comes as further pieces. Line ends are found by the bytes read: a NUL inside a line
// ends the piece's text but not the line.
constexpr size_t kPieceSize = 256;
struct Piece {
  char text[kPieceSize];  // the bytes read and a NUL after them
  size_t length;          // bytes read
  bool ends_line;         // the last byte read is a line feed
};
// False at the end of the file or on a read error.
bool read_piece(FILE *file, Piece &piece);

bool is_space(char c);

// Returns the first non-space character of text and cuts trailing white space in place, or
// returns null, leaving text as it is, when it is empty or all white space.
char *zamto_conf_trim_space(char *text);

enum class LineKind {
  kBlank,
  kComment,
  kNoEquals,    // no "=" at all
  kEmptyKey,    // nothing but white space (or nothing) before the first "="
  kEmptyValue,  // nothing but white space (or nothing) after the "="
  kSetting,
};

struct Line {
  LineKind kind;
  char *key;    // trimmed; set whenever the key part is not empty
  char *value;  // trimmed; set for kSetting
  char *rest;   // what follows the value's "=" (ignored by the reader), or null
};

// Takes apart a piece's text in place. The split runs from the first character, so white
// space before a leading "=" forms an (empty) key of its own.
Line parse_line(char *text);

// ---- What may be shown ------------------------------------------------------------------

// Stands for the password wherever a line would show it; the same for every value.
constexpr char kPasswordMask[] = "********";

// The password's key; case is ignored, so that a mistyped key does not put the password into
// the log either.
bool is_password_key(const char *key);

enum class Shown {
  kAsWritten,
  kValueMasked,  // a piece whose own key is the password's: the key, never the value
  kNothing,      // the rest of an over-long password line: it may hold the password itself
};
// text as a line may show it under `shown` (never called for kNothing).
const char *shown_text(Shown shown, const char *text);

// ---- Reading a file ---------------------------------------------------------------------

struct PieceInfo {
  const Piece *piece;
  unsigned line_no;    // the file's line number, from 1
  bool continues_line; // a further piece of a line longer than 255 bytes
  bool holds_nul;      // a NUL byte before the piece's end: the text after it is ignored
  Shown shown;
  Line line;
};

// Called while a file is read; any member may be null.
struct ReadEvents {
  void *context;
  // Every piece, once it is taken apart.
  void (*piece)(void *context, const PieceInfo &info);
  // A setting line, before its value is stored; key is null when no key matches.
  void (*setting)(void *context, const PieceInfo &info, const Key *key);
  // After a setting's value was stored.
  void (*stored)(void *context, const PieceInfo &info, const Key &key, const Stored &stored);
};

// The file step: reads file to its end, applies every setting line to record in file order,
// then resets the pipe prefix. True when pipe_prefix was cut.
bool read_file(FILE *file, zamto_conf_s_type &record, const char *pipe_prefix,
               const ReadEvents &events);

}  // namespace conf
}  // namespace zamto

#endif  // ZAMTO_CONF_RULES_H
