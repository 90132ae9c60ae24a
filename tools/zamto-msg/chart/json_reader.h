// json_reader.h - a streaming JSON reader for the timelines zamto-msg reads back: it walks a
// document value by value from a stream and keeps nothing but the current value, so that
// reading costs memory in what the caller keeps, not in the size of the document.
#ifndef ZAMTO_MSG_JSON_READER_H
#define ZAMTO_MSG_JSON_READER_H

#include <stdio.h>

#include <string>

namespace zamto_msg {

// Nesting deeper than this is refused, so that a hostile file cannot exhaust the stack.
constexpr int kJsonMaxDepth = 64;

enum class JsonKind { kNull, kBool, kNumber, kString, kArray, kObject, kNone };

// Walks RFC 8259 text from `in`. Every call returns false once the text is refused, and the
// first refusal stays in error() as one line, "byte N: what is wrong". Strings come back as
// UTF-8 with a lone surrogate escape replaced by U+FFFD; other bytes pass as they are.
// Numbers beyond a double's range are refused.
class JsonReader {
 public:
  explicit JsonReader(FILE *in) : in_(in) {}
  JsonReader(const JsonReader &) = delete;
  JsonReader &operator=(const JsonReader &) = delete;

  // The kind of the value that starts here (after white space); kNone at the end of the text,
  // or where no value can start (refused by the read that follows).
  JsonKind peek();

  // Opens the object or array that starts here, `depth` levels down; false when refused
  // (also when it nests deeper than kJsonMaxDepth).
  bool enter(int depth);
  // Inside an entered object: true with the next member's name in `name`, its value next;
  // false at the closing brace or when refused. `first` starts true and is kept by the caller.
  bool next_member(bool *first, std::string *name);
  // Inside an entered array: true when another item follows; false at the closing bracket or
  // when refused.
  bool next_item(bool *first);

  bool read_string(std::string *out);
  bool read_number(double *out);
  // The last number read, as written (an id may hold more digits than a double keeps).
  const std::string &number_text() const { return scratch_; }
  bool read_bool(bool *out);
  // Reads past the next value whatever it is, keeping nothing of it.
  bool skip(int depth);

  // After the document's value: true when only white space remains.
  bool at_end();

  bool failed() const { return !error_.empty(); }
  // True when the refusal is the text ending early, as a file cut while written does.
  bool cut_short() const { return cut_short_; }
  const std::string &error() const { return error_; }
  // The system error of a failed read, which ends the text as the end of the file does; 0.
  int read_errno() const { return read_errno_; }
  // Refuses the text at the current place with the caller's reason.
  bool fail(const char *what) { return fail_at(offset_, what); }
  // The bytes read so far: where the current value starts after peek().
  unsigned long long offset() const { return offset_; }

 private:
  int get();
  int look();
  void skip_space();
  bool fail_at(unsigned long long offset, const char *what);
  // Before a refusal: it is the text ending early.
  void note_cut();
  bool expect_literal(const char *word);
  bool sequence_step(char close, bool *first);
  bool hex4(unsigned long long escape_at, unsigned *code);
  bool escape(std::string *out);

  FILE *in_;
  unsigned char buffer_[65536];
  size_t buffered_ = 0;
  size_t next_ = 0;
  unsigned long long offset_ = 0;
  bool input_ended_ = false;
  bool cut_short_ = false;
  int read_errno_ = 0;
  std::string error_;
  std::string scratch_;
};

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_JSON_READER_H
