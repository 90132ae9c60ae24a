// The JSON builders and the look-up in a caller's table on arbitrary input, compared byte for
// byte with plain reference versions written here; the built-in names, which the names test
// checks value by value, by their properties on any value. Every built text is released and the
// tracked-memory table must be back where it started after each input.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <android/log.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "zamto_os_api.h"

namespace {

void require(bool condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "json_names_fuzz: %s\n", what);
    abort();
  }
}


// Short tables are scanned, long ones halved (whatever their order), exactly so.
std::string reference_name(const zamto_name_val_s_type *table, uint32 count, int32 val) {
  if (count < 32) {
    for (uint32 i = 0; i < count; ++i)
      if (table[i].val == val) return table[i].name;
    return "UNKNOWN";
  }
  int64 low = 0, high = static_cast<int64>(count) - 1;
  while (low <= high) {
    const int64 middle = (low + high) / 2;
    if (table[middle].val == val) return table[middle].name;
    if (table[middle].val < val) low = middle + 1; else high = middle - 1;
  }
  return "UNKNOWN";
}

std::string plain(const std::string &text) { return text.substr(0, text.find('\0')); }

bool embedded(const std::string &text) { return !text.empty() && (text[0] == '{' || text[0] == '['); }

std::string key_or_value(const std::string &text) {
  return embedded(text) ? text : "\"" + text + "\"";
}

// The three builders' texts for the given pieces (count > 0).
std::string reference_object_array(const std::vector<std::string> &texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size() && !texts[i].empty() && texts[i][0] == '{'; ++i)
    out += (i > 0 ? "," : "") + texts[i];
  return out + "]";
}

std::string reference_string_array(const std::vector<std::string> &texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? ",\"" : "\"") + texts[i] + "\"";
  return out + "]";
}

std::string reference_object(const std::vector<std::string> &keys,
                             const std::vector<std::string> &values) {
  std::string out = "{";
  for (size_t i = 0; i < keys.size(); ++i)
    out += (i > 0 ? "," : "") + key_or_value(keys[i]) + ":" + key_or_value(values[i]);
  return out + "}";
}

// Checks one builder's result against the reference and releases it. A negative count builds
// an empty text; the reference gets no pieces then.
void check_built(char *built, const std::string &expected) {
  require(built != nullptr, "builder refused a usable record");
  require(expected == built, "built text differs from the reference");
  zamto_free(built, __FILE__, __LINE__);
}

std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (std::string &text : texts) out.push_back(text.data());
  return out;
}

std::vector<std::string> some_texts(FuzzedDataProvider &in, size_t count) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) texts.push_back(plain(in.ConsumeRandomLengthString(64)));
  return texts;
}

void fuzz_json(FuzzedDataProvider &in, int which) {
  const bool negative = in.ConsumeBool();
  const size_t pieces = in.ConsumeIntegralInRange<size_t>(1, 12);
  std::vector<std::string> first = some_texts(in, pieces);
  std::vector<std::string> second = some_texts(in, pieces);
  std::vector<char *> p1 = pointers(first), p2 = pointers(second);
  const int32 count = negative ? -in.ConsumeIntegralInRange<int32>(1, 1000)
                               : static_cast<int32>(pieces);
  const std::vector<std::string> none;
  if (which == 0) {
    const zamto_json_list_s_type list{count, p1.data()};
    check_built(zamto_convert_to_json_array(&list),
                negative ? "[]" : reference_object_array(first));
  } else if (which == 1) {
    const zamto_json_list_s_type list{count, p1.data()};
    check_built(zamto_convert_str_array_to_json_array(&list),
                negative ? "[]" : reference_string_array(first));
  } else {
    const zamto_json_pairs_s_type pairs{count, p1.data(), p2.data()};
    check_built(zamto_convert_to_json_string(&pairs),
                negative ? "{}" : reference_object(first, second));
  }
}

bool starts_with(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// A built-in table's names for val and its two neighbours: each is "UNKNOWN" or carries the
// table's prefix, only values for which `may_be_known` holds have one, and no two of the three
// values share a name (a search that lands one entry off would give a neighbour's).
template <typename Lookup, typename MayBeKnown>
void check_built_in_names(int32 val, Lookup lookup, MayBeKnown may_be_known, const char *prefix,
                          const char *what) {
  const char *names[3] = {};
  for (int i = 0; i < 3; ++i) {
    const int32 v = static_cast<int32>(static_cast<uint32>(val) + static_cast<uint32>(i - 1));
    names[i] = lookup(v);
    require(names[i] != nullptr, what);
    const bool unknown = strcmp(names[i], "UNKNOWN") == 0;
    require(unknown || (may_be_known(v) && starts_with(names[i], prefix)), what);
    if (unknown) names[i] = nullptr;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      require(names[i] == nullptr || names[j] == nullptr || strcmp(names[i], names[j]) != 0,
              what);
}

void fuzz_names(FuzzedDataProvider &in) {
  const int32 val = in.ConsumeIntegral<int32>();
  check_built_in_names(
      val, [](int32 v) { return zamto_get_msg_name(v); },
      [](int32 v) {
        return v >= MSG_TYPE_IGSD_LCI_LOOKUP_REQ &&
               v <= MSG_TYPE_SDP_SLIM_INJECT_PEDOMETER_DATA_IND;
      },
      "MSG_TYPE_", "message-type name");
  check_built_in_names(
      val, [](int32 v) { return zamto_get_module_name(static_cast<uint32>(v)); },
      [](int32 v) {
        const uint32 bits = static_cast<uint32>(v);
        return bits != 0 && (bits & (bits - 1)) == 0 && bits <= ZAMTO_MODULE_SLIMCW;
      },
      "ZAMTO_MODULE_", "module name");
  // A caller's table of any order and length, values drawn near `val` so that some match.
  std::vector<std::string> names;
  std::vector<zamto_name_val_s_type> table;
  const size_t entries = in.ConsumeIntegralInRange<size_t>(0, 80);
  for (size_t i = 0; i < entries; ++i) names.push_back("n" + std::to_string(i));
  for (size_t i = 0; i < entries; ++i)
    table.push_back({names[i].c_str(),
                     static_cast<int32>(static_cast<uint32>(val) +
                                        static_cast<uint32>(in.ConsumeIntegralInRange<int32>(-3, 3)))});
  const uint32 count = static_cast<uint32>(entries);
  require(reference_name(table.data(), count, val) ==
              zamto_get_name_from_val(count == 0 ? nullptr : table.data(), count, val),
          "caller's table name");
}

uint32 tracked_entries() {
  uint32 live = 0;
  for (const zamto_mem_entry_s_type &entry : zamto_os_data.mem_table) live += entry.in_use;
  return live;
}

void discard_line(const struct __android_logger_data *, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Every log line is formatted (the builders log their pieces) and then dropped.
  __android_log_set_logger(discard_line);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  zamto_common_init();
  zamto_conf.DEBUG_LEVEL = 4;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32 live_before = tracked_entries();
  const int which = in.ConsumeIntegralInRange<int>(0, 3);
  if (which == 3) {
    fuzz_names(in);
  } else {
    fuzz_json(in, which);
  }
  require(tracked_entries() == live_before, "tracked memory not back to its start");
  return 0;
}
