#include "checker.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "conf_keys.h"
#include "conf_line.h"
#include "keys.h"
#include "zamto_os_api.h"

namespace zamto_conf_tool {

namespace {

using zamto::conf::LineKind;

struct Range {
  const char *name;
  long least;
  long greatest;
};

#define ZAMTO_CONF_TOOL_RANGE(name, least, greatest) {#name, least, greatest},
const Range kRanges[] = {ZAMTO_CONF_RANGES(ZAMTO_CONF_TOOL_RANGE)};
#undef ZAMTO_CONF_TOOL_RANGE

const Range *range_of(const char *name) {
  for (const Range &range : kRanges)
    if (strcmp(range.name, name) == 0) return &range;
  return nullptr;
}

bool only_spaces_and_equals(const char *text) {
  for (; *text != '\0'; ++text)
    if (*text != '=' && !zamto::conf::is_space(*text)) return false;
  return true;
}

bool is_whole_integer(const char *text) {
  if (*text == '+' || *text == '-') ++text;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

class Checker {
 public:
  explicit Checker(std::vector<Finding> &findings) : findings_(findings) {}

  void piece(unsigned line_no, char *buf, size_t length, bool continues_line) {
    line_no_ = line_no;
    if (strlen(buf) < length) add("holds a NUL byte: the rest of the line after it is ignored");
    const zamto::conf::Line line = zamto::conf::parse_line(buf);
    if (continues_line) {
      if (line.kind != LineKind::kBlank && !long_line_reported_) {
        add("is longer than 255 characters: the rest is read as a line of its own");
        long_line_reported_ = true;
      }
      // The rest of the password's line is never shown, whatever it holds.
      if (in_password_line_) return;
    } else {
      long_line_reported_ = false;
      in_password_line_ = line.key != nullptr && zamto::conf::is_password_key(line.key);
    }
    switch (line.kind) {
      case LineKind::kBlank:
      case LineKind::kComment:
        return;
      case LineKind::kNoEquals:
        add("has no \"=\": the line is ignored");
        return;
      case LineKind::kEmptyKey:
        add("has an empty key: the line is ignored");
        return;
      case LineKind::kEmptyValue:
        add(std::string(line.key) + " has an empty value: the line is ignored");
        return;
      case LineKind::kSetting:
        setting(line);
        return;
    }
  }

  // Reports every occurrence of a key that a later one overrides.
  void finish() {
    for (const auto &[name, lines] : occurrences_) {
      for (size_t i = 0; i + 1 < lines.size(); ++i) {
        findings_.push_back({lines[i], name + " is given again on line " +
                                           std::to_string(lines.back()) +
                                           ": this value is overridden"});
      }
    }
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
  }

 private:
  void add(const std::string &text) { findings_.push_back({line_no_, text}); }

  void setting(const zamto::conf::Line &line) {
    if (line.rest != nullptr && !only_spaces_and_equals(line.rest))
      add(std::string("text after a further \"=\" is ignored"));
    const Key *key = find_key(line.key);
    if (key == nullptr) {
      const Key *near = find_key_ignoring_case(line.key);
      add("unknown key \"" + std::string(line.key) + "\"" +
          (near ? std::string(" (keys are case-sensitive: ") + near->name + ")" : "") +
          ": the line is ignored");
      return;
    }
    occurrences_[key->name].push_back(line_no_);
    const std::string name = key->name;
    switch (key->type) {
      case ZAMTO_CONF_TYPE_INT:
        integer(*key, line.value);
        break;
      case ZAMTO_CONF_TYPE_FLOAT:
        real(name, line.value);
        break;
      default:
        if (strlen(line.value) >= ZAMTO_CONF_STR_LEN)
          add("value of " + name + " is longer than 63 characters: only the first 63 are kept");
        if (name == "PIPE_NAME_PREFIX")
          add("PIPE_NAME_PREFIX is set back to the built-in prefix after reading: "
              "this value does not last");
        break;
    }
  }

  void integer(const Key &key, const char *value) {
    const std::string name = key.name;
    errno = 0;
    const long number = strtol(value, nullptr, 10);
    const bool overflow = errno == ERANGE || number < INT32_MIN || number > INT32_MAX;
    const int32_t stored = static_cast<int32_t>(static_cast<uint32_t>(number));
    if (!is_whole_integer(value)) {
      add("value of " + name + " is not wholly a number: stored as " + std::to_string(stored));
    } else if (overflow) {
      add("value of " + name + " is beyond the 32-bit range: stored as " +
          std::to_string(stored));
    }
    if (key.field_size == sizeof(uint16_t) && (stored < 0 || stored > UINT16_MAX)) {
      add("value of " + name + " does not fit in 16 bits: stored as " +
          std::to_string(static_cast<uint16_t>(stored)));
    }
    if (const Range *range = range_of(key.name)) {
      const long held = std::clamp<long>(stored, range->least, range->greatest);
      if (held != stored) {
        add(name + " = " + std::to_string(stored) + " is held to its range " +
            std::to_string(range->least) + ".." + std::to_string(range->greatest) +
            ": it becomes " + std::to_string(held));
      }
    }
  }

  void real(const std::string &name, const char *value) {
    float number = 0.0f;
    int used = 0;
    if (sscanf(value, "%f%n", &number, &used) != 1) {
      add("value of " + name + " is not a number: the field keeps its previous value");
      return;
    }
    if (value[used] != '\0') {
      add("value of " + name + " is not wholly a number: stored as " + format_float(number));
      return;
    }
    errno = 0;
    (void)strtof(value, nullptr);
    if (errno == ERANGE)
      add("value of " + name + " is beyond the range of a float: stored as " +
          format_float(number));
  }

  std::vector<Finding> &findings_;
  unsigned line_no_ = 0;
  bool in_password_line_ = false;
  bool long_line_reported_ = false;
  std::map<std::string, std::vector<unsigned>> occurrences_;
};

// How many bytes the last read took; fgets cannot say so itself when a piece holds a NUL.
size_t piece_length(FILE *file, long before, const char *buf) {
  const long after = ftell(file);
  if (before < 0 || after < before) return strlen(buf);
  return static_cast<size_t>(after - before);
}

}  // namespace

bool check_file(FILE *file, std::vector<Finding> &findings) {
  Checker checker(findings);
  char buf[zamto::conf::kLineBufferSize];
  unsigned line_no = 0;
  bool starts_line = true;
  long before = ftell(file);
  while (zamto::conf::read_piece(file, buf)) {
    const size_t length = piece_length(file, before, buf);
    before = ftell(file);
    const bool continues_line = !starts_line;
    if (starts_line) ++line_no;
    starts_line = length > 0 && buf[length - 1] == '\n';
    checker.piece(line_no, buf, length, continues_line);
  }
  if (ferror(file)) return false;
  checker.finish();
  return true;
}

}  // namespace zamto_conf_tool
