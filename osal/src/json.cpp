// json.cpp - JSON arrays and objects assembled from texts the caller already holds. Each result
// is measured once, allocated once (tracked) and filled with bounded appends; nothing is
// escaped, only brackets, braces, quotes, colons and commas are added.
#include <stdint.h>
#include <string.h>

#include "internal.h"

namespace {

// Appends into a block of known size; the measuring pass sized the block, so nothing is cut.
class BoundedText {
 public:
  BoundedText(char *buf, size_t bound) : buf_(buf), bound_(bound) { buf_[0] = '\0'; }

  void append(const char *piece) {
    if (zamto::bounded_copy(buf_ + len_, bound_ - len_, piece, __func__, __LINE__, piece)) {
      len_ = bound_ - 1;
    } else {
      len_ += strlen(buf_ + len_);
    }
  }

  void append_quoted(const char *piece) {
    append("\"");
    append(piece);
    append("\"");
  }

  char *text() const { return buf_; }

 private:
  char *buf_;
  size_t bound_;
  size_t len_ = 0;
};

// Objects and arrays go in as they are; every other text becomes a JSON string. Folding with
// 0x20 maps '[' onto '{', so the one compare accepts both and nothing else.
bool is_embedded(const char *text) { return (text[0] | 0x20) == '{'; }

void append_key_or_value(BoundedText &out, const char *text) {
  if (is_embedded(text)) {
    out.append(text);
  } else {
    out.append_quoted(text);
  }
}

void log_measure(size_t len, int temp_size) {
  ZLOG_DEBUG("Measurements: strlen ptr = %zu, temp_size = %d\n", len, temp_size);
}

// What the two array builders share: "[" and "]" around the list's texts, each measured as its
// length plus the characters its form adds.
struct ListArray {
  const zamto_json_list_s_type &list;
  static constexpr char kOpen[] = "[";
  static constexpr char kClose[] = "]";

  bool usable() const { return list.ptr != nullptr; }
  size_t measure_text(int32 i, int extra) const {
    const size_t len = strlen(list.ptr[i]);
    log_measure(len, extra);
    return len + extra;
  }
};

// Joins JSON object texts; the first text that is not an object ends the array.
struct ObjectArray : ListArray {
  size_t measure(int32 i, bool last) const { return measure_text(i, last ? 0 : 1); }  // comma
  bool accepts(int32 i, const char *builder) const {
    if (list.ptr[i][0] == '{') return true;
    ZLOG_ERROR("%s Error : Input string is not JSON encoded!", builder);
    return false;
  }
  void emit(BoundedText &out, int32 i) const { out.append(list.ptr[i]); }
};

// Quotes each text into a JSON string.
struct StringArray : ListArray {
  // Two quotes, and the comma but after the last text.
  size_t measure(int32 i, bool last) const { return measure_text(i, last ? 2 : 3); }
  bool accepts(int32, const char *) const { return true; }
  void emit(BoundedText &out, int32 i) const { out.append_quoted(list.ptr[i]); }
};

// Pairs keys with values in one object.
struct KeyValueObject {
  const zamto_json_pairs_s_type &pairs;
  static constexpr char kOpen[] = "{";
  static constexpr char kClose[] = "}";

  bool usable() const { return pairs.p1 != nullptr && pairs.p2 != nullptr; }
  size_t measure(int32 i, bool last) const {
    const size_t key_len = strlen(pairs.p1[i]);
    const size_t value_len = strlen(pairs.p2[i]);
    const int temp_size = last ? 1 : 2;  // the colon, and the comma but after the last pair
    ZLOG_DEBUG("Measurements: strlen p1 = %zu, strlen p2 = %zu, temp_size = %d\n", key_len,
               value_len, temp_size);
    return key_len + value_len + 4 + temp_size;
  }
  bool accepts(int32, const char *) const { return true; }
  void emit(BoundedText &out, int32 i) const {
    append_key_or_value(out, pairs.p1[i]);
    out.append(":");
    append_key_or_value(out, pairs.p2[i]);
  }
};

template <typename Form, typename Record>
char *build(const char *builder, const Record *record) {
  ZLOG_DEBUG("ZAMTO OS: %s\n", builder);
  if (record == nullptr || record->count == 0) return nullptr;
  const Form form{*record};
  if (!form.usable()) return nullptr;
  ZLOG_DEBUG("ZAMTO OS: %s, All arguments are valid \n", builder);

  // A negative count means no elements.
  const int32 count = record->count > 0 ? record->count : 0;
  uint64 size = 2;  // opening and closing character
  for (int32 i = 0; i < count; ++i) size += form.measure(i, i == count - 1);
  ZLOG_DEBUG("ZAMTO OS: %s, Json Size = %d \n", builder, static_cast<int>(size + 1));

  // The tracked allocator takes 32-bit sizes.
  if (size + 2 > UINT32_MAX) return nullptr;
  char *buf = static_cast<char *>(zamto_malloc(static_cast<uint32>(size + 2), __FILE__, __LINE__));
  if (buf == nullptr) return nullptr;

  BoundedText out(buf, static_cast<size_t>(size + 1));
  out.append(Form::kOpen);
  for (int32 i = 0; i < count; ++i) {
    if (!form.accepts(i, builder)) break;
    // Written ahead of each element after the first, so a refused element leaves no comma.
    if (i > 0) out.append(",");
    form.emit(out, i);
  }
  out.append(Form::kClose);
  ZLOG_DEBUG("ZAMTO OS: %s, Json String = %s \n", builder, out.text());
  return out.text();
}

}  // namespace

extern "C" ZAMTO_API char *zamto_convert_to_json_array(const zamto_json_list_s_type *list) {
  return build<ObjectArray>(__func__, list);
}

extern "C" ZAMTO_API char *zamto_convert_str_array_to_json_array(
    const zamto_json_list_s_type *list) {
  return build<StringArray>(__func__, list);
}

extern "C" ZAMTO_API char *zamto_convert_to_json_string(const zamto_json_pairs_s_type *pairs) {
  return build<KeyValueObject>(__func__, pairs);
}
