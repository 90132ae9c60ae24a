/*
 * Reads a configuration file into a record while listening to the reader's events, and turns them
 * into findings by line. For a piece of a line the checker first notes its number, then judges its
 * form, its key and the value stored from it. Overridden values can be told only once the whole
 * file is read, so they are gathered per key and merged in by finish(), which must therefore come
 * after the reading. The list ends with at most kMaxShownFindings entries, the rest being counted.
 */
#include "checker.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "conf_rules.h"
#include "float_text.h"
#include "zamto_platform.h"

namespace zamto_conf_tool {

namespace {

using zamto::conf::Key;
using zamto::conf::LineKind;
using zamto::conf::PieceInfo;
using zamto::conf::Shown;
using zamto::conf::Stored;

bool only_spaces_and_equals(const char *text) {
  for (; *text != '\0'; ++text)
    if (*text != '=' && !zamto::conf::is_space(*text)) return false;
  return true;
}

// The lines of one key. Only the first kMaxShownFindings overridden ones are kept: no more of
// them can be among the findings shown.
struct Occurrences {
  std::vector<unsigned> overridden;
  unsigned long long overridden_count = 0;
  // 0 means that no line has set the key yet; file lines count from 1.
  unsigned last = 0;
};

class Checker {
 public:
  explicit Checker(Findings &findings) : findings_(findings) {}

  // The events carry this object's address, so it must stay in place until reading ends.
  zamto::conf::ReadEvents events() { return {this, on_piece, on_setting, on_stored}; }

  // Adds every occurrence of a key that a later one overrides, and keeps the first findings by
  // line.
  void finish() {
    std::vector<Finding> &shown = findings_.shown;
    for (const auto &[name, lines] : occurrences_) {
      // The list already has the first findings met while reading, and each key its first
      // overridden lines, so the first kMaxShownFindings by line are among them before the sort.
      for (const unsigned line : lines.overridden) {
        shown.push_back({line, name + " is given again on line " + std::to_string(lines.last) +
                                   ": this value is overridden"});
      }
      findings_.not_shown += lines.overridden_count - lines.overridden.size();
    }
    // Stable, so on one line the findings made while reading stay ahead of the override.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
    // With 1000 findings from reading and 3 overridden lines, 1003 are sorted, 1000 kept and 3
    // counted.
    if (shown.size() > kMaxShownFindings) {
      findings_.not_shown += shown.size() - kMaxShownFindings;
      shown.resize(kMaxShownFindings);
    }
  }

 private:
  static void on_piece(void *self, const PieceInfo &info) {
    static_cast<Checker *>(self)->piece(info);
  }
  static void on_setting(void *self, const PieceInfo &info, const Key *key) {
    static_cast<Checker *>(self)->setting(info, key);
  }
  static void on_stored(void *self, const PieceInfo &info, const Key &key, const Stored &stored) {
    static_cast<Checker *>(self)->stored(info, key, stored);
  }

  // Findings come here in line order, so those past the first kMaxShownFindings are counted.
  void add(const std::string &text) {
    if (findings_.shown.size() < kMaxShownFindings)
      findings_.shown.push_back({line_no_, text});
    else
      ++findings_.not_shown;
  }

  void piece(const PieceInfo &info) {
    // setting() and stored() report under this number, so a piece must be announced before its
    // setting.
    line_no_ = info.line_no;
    if (info.holds_nul) add("holds a NUL byte: the rest of the line after it is ignored");
    if (!info.continues_line) {
      // A line's first piece clears the flag, so a line split into many pieces is reported once,
      // at its first continuation that is not blank.
      long_line_reported_ = false;
    } else if (info.line.kind != LineKind::kBlank && !long_line_reported_) {
      add("is longer than 255 characters: the rest is read as a line of its own");
      long_line_reported_ = true;
    }
    // The rest of the password's line is never shown, whatever it holds.
    if (info.shown == Shown::kNothing) return;
    switch (info.line.kind) {
      case LineKind::kNoEquals:
        add("has no \"=\": the line is ignored");
        break;
      case LineKind::kEmptyKey:
        add("has an empty key: the line is ignored");
        break;
      case LineKind::kEmptyValue:
        add(std::string(info.line.key) + " has an empty value: the line is ignored");
        break;
      default:
        break;
    }
  }

  void setting(const PieceInfo &info, const Key *key) {
    if (info.shown == Shown::kNothing) return;
    if (info.line.rest != nullptr && !only_spaces_and_equals(info.line.rest))
      add("text after a further \"=\" is ignored");
    if (key != nullptr) return;
    // A key that differs only in case is still unknown; the match just adds a hint to the finding.
    const Key *near = zamto::conf::find_key_ignoring_case(info.line.key);
    add("unknown key \"" + std::string(info.line.key) + "\"" +
        (near ? std::string(" (keys are case-sensitive: ") + near->name + ")" : "") +
        ": the line is ignored");
  }

  void stored(const PieceInfo &info, const Key &key, const Stored &stored) {
    if (info.shown == Shown::kNothing) return;
    Occurrences &lines = occurrences_[key.name];
    if (lines.last != 0) {
      ++lines.overridden_count;
      if (lines.overridden.size() < kMaxShownFindings) lines.overridden.push_back(lines.last);
    }
    lines.last = line_no_;
    switch (key.type) {
      case ZAMTO_CONF_TYPE_INT:
        integer(key, stored);
        break;
      case ZAMTO_CONF_TYPE_FLOAT:
        real(key, stored);
        break;
      case ZAMTO_CONF_TYPE_STRING:
        if (stored.cut)
          add("value of " + std::string(key.name) +
              " is longer than 63 characters: only the first 63 are kept");
        if (zamto::conf::is_reset_after_reading(key))
          add(std::string(key.name) + " is set back to the built-in prefix after reading: "
              "this value does not last");
        break;
    }
  }

  void integer(const Key &key, const Stored &stored) {
    const std::string name = key.name;
    const std::string number = std::to_string(stored.number);
    // One finding at most from this pair: a number that is both incomplete and too large is
    // reported as incomplete.
    if (!stored.whole) {
      add("value of " + name + " is not wholly a number: stored as " + number);
    } else if (stored.beyond) {
      add("value of " + name + " is beyond the 32-bit range: stored as " + number);
    }
    // A test of its own, as 70000 fits in 32 bits but is stored as 70000 - 65536 = 4464, and -1 as
    // 65535.
    if (key.size == sizeof(uint16_t) && (stored.number < 0 || stored.number > UINT16_MAX)) {
      add("value of " + name + " does not fit in 16 bits: stored as " +
          std::to_string(static_cast<uint16_t>(stored.number)));
    }
    if (const zamto::conf::Range *range = zamto::conf::range_of(key)) {
      const int32_t held = zamto::conf::held_to(*range, stored.number);
      // The held value is worked out here for the message only; the record itself is limited by
      // apply_range_limits in check_file.
      if (held != stored.number) {
        add(name + " = " + number + " is held to its range " + std::to_string(range->least) +
            ".." + std::to_string(range->greatest) + ": it becomes " + std::to_string(held));
      }
    }
  }

  void real(const Key &key, const Stored &stored) {
    const std::string name = key.name;
    if (!stored.converted) {
      add("value of " + name + " is not a number: the field keeps its previous value");
    } else if (!stored.whole) {
      add("value of " + name + " is not wholly a number: stored as " + format_float(stored.real));
    } else if (stored.beyond) {
      add("value of " + name + " is beyond the range of a float: stored as " +
          format_float(stored.real));
    }
  }

  Findings &findings_;
  unsigned line_no_ = 0;
  bool long_line_reported_ = false;
  std::map<std::string, Occurrences> occurrences_;
};

}  // namespace

bool check_file(FILE *file, zamto_conf_s_type &record, Findings &findings) {
  Checker checker(findings);
  const char *pipe_prefix = zamto_platform_pipe_prefix();
  (void)zamto::conf::set_defaults(record, pipe_prefix);
  (void)zamto::conf::read_file(file, record, pipe_prefix, checker.events());
  zamto::conf::apply_range_limits(record);
  // A read error returns before finish(), so the findings then lack the overridden values.
  if (ferror(file)) return false;
  checker.finish();
  return true;
}

}  // namespace zamto_conf_tool
