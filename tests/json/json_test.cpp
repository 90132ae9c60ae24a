// JSON builders: results, every log line, the refusals and the sizes of the tracked blocks.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library_env.h"
#include "log_capture.h"
#include "zamto_os_api.h"

namespace {

using Texts = std::vector<std::string>;
using TextList = std::vector<const char *>;  // texts held by the test

// Checks the three builders that turn lists or pairs of C strings into JSON text: their output,
// their log lines and the tracked block behind a result. List and Pairs wrap vectors in the
// records the builders take, and small adapters give the builders one signature so that a table of
// cases can drive them. The library is started at debug level 4 before each test. A result passed
// to take is copied to a string while its block is kept until TearDown, so its table entry can
// still be looked up afterwards.
class JsonTest : public ::testing::Test {
 protected:
  void SetUp() override { zamto_test::start_library(4); }
  void TearDown() override {
    for (char *r : results_) zamto_free(r, __FILE__, __LINE__);
  }
  // Keeps a result for release and returns it as text ("(null)" for none).
  std::string take(char *result) {
    if (result == nullptr) return "(null)";
    results_.push_back(result);
    return result;
  }
  // The tracked entry of a result.
  static const zamto_mem_entry_s_type *entry_of(const void *block) {
    // Without the in_use test a null block would match the first free entry whose address is null.
    for (const auto &e : zamto_os_data.mem_table) {
      if (e.in_use == 1 && e.addr == block) return &e;
    }
    return nullptr;
  }
  std::vector<char *> results_;
};

// A list record over texts held by the test.
struct List {
  TextList texts;
  zamto_json_list_s_type rec;
  // rec points into this object's own vector, so a List must outlive the builder call and its
  // texts must not be resized; a copied List would still point at the first one's array.
  explicit List(TextList t) : texts(std::move(t)) {
    rec.count = static_cast<int32>(texts.size());
    rec.ptr = const_cast<char **>(texts.data());
  }
};

struct Pairs {
  TextList keys, values;
  zamto_json_pairs_s_type rec;
  // The count comes from keys alone, so values must hold at least as many texts: the builder reads
  // both arrays up to that count.
  Pairs(TextList k, TextList v)
      : keys(std::move(k)), values(std::move(v)) {
    rec.count = static_cast<int32>(keys.size());
    rec.p1 = const_cast<char **>(keys.data());
    rec.p2 = const_cast<char **>(values.data());
  }
};

// Each builder over a record of the given texts (a pairs record takes `values` beside them).
char *object_array(const TextList &texts, const TextList &) {
  List list(texts);
  return zamto_convert_to_json_array(&list.rec);
}
char *string_array(const TextList &texts, const TextList &) {
  List list(texts);
  return zamto_convert_str_array_to_json_array(&list.rec);
}
char *object_from_pairs(const TextList &keys, const TextList &values) {
  Pairs pairs(keys, values);
  return zamto_convert_to_json_string(&pairs.rec);
}

struct BuildCase {
  const char *what;
  char *(*build)(const TextList &, const TextList &);
  TextList texts;
  TextList values;
  const char *json;
  Texts log;  // every line, all at debug priority
  // Text length plus 2, or more when a value is embedded. For the pairs the measured lines add up
  // to (2+1+2) + (3+7+2) + (4+5+1) = 27; four quotes a pair, two braces and one more byte make 42,
  // the logged size, and the block takes 43. The text is only 37 long, as two embedded values need
  // no quotes.
  uint32 block_size;
};

TEST_F(JsonTest, BuildersJoinTheirInputWithEveryLogLineIntoATrackedBlock) {
  // temp_size is the punctuation counted for one item: a comma makes 1 for an object, two quotes
  // and a comma make 3 for a string, a colon and a comma make 2 for a pair. The last item has no
  // comma, hence one less.
  const BuildCase cases[] = {
      {"objects joined", object_array, {"{\"a\":1}", "{\"b\":2}"}, {},
       "[{\"a\":1},{\"b\":2}]",
       {"ZAMTO OS: zamto_convert_to_json_array\n",
        "ZAMTO OS: zamto_convert_to_json_array, All arguments are valid \n",
        "Measurements: strlen ptr = 7, temp_size = 1\n",
        "Measurements: strlen ptr = 7, temp_size = 0\n",
        "ZAMTO OS: zamto_convert_to_json_array, Json Size = 18 \n",
        "ZAMTO OS: zamto_convert_to_json_array, Json String = [{\"a\":1},{\"b\":2}] \n"},
       19},
      {"each text quoted", string_array, {"a", ""}, {}, "[\"a\",\"\"]",
       {"ZAMTO OS: zamto_convert_str_array_to_json_array\n",
        "ZAMTO OS: zamto_convert_str_array_to_json_array, All arguments are valid \n",
        "Measurements: strlen ptr = 1, temp_size = 3\n",
        "Measurements: strlen ptr = 0, temp_size = 2\n",
        "ZAMTO OS: zamto_convert_str_array_to_json_array, Json Size = 9 \n",
        "ZAMTO OS: zamto_convert_str_array_to_json_array, Json String = [\"a\",\"\"] \n"},
       10},
      // Objects and arrays are embedded, the rest quoted.
      {"pairs", object_from_pairs, {"id", "pos", "list"}, {"7", "{\"x\":1}", "[1,2]"},
       "{\"id\":\"7\",\"pos\":{\"x\":1},\"list\":[1,2]}",
       {"ZAMTO OS: zamto_convert_to_json_string\n",
        "ZAMTO OS: zamto_convert_to_json_string, All arguments are valid \n",
        "Measurements: strlen p1 = 2, strlen p2 = 1, temp_size = 2\n",
        "Measurements: strlen p1 = 3, strlen p2 = 7, temp_size = 2\n",
        "Measurements: strlen p1 = 4, strlen p2 = 5, temp_size = 1\n",
        "ZAMTO OS: zamto_convert_to_json_string, Json Size = 42 \n",
        "ZAMTO OS: zamto_convert_to_json_string, Json String = "
        "{\"id\":\"7\",\"pos\":{\"x\":1},\"list\":[1,2]} \n"},
       43},
  };
  for (const auto &c : cases) {
    zamto_test::LogCapture log;
    char *result = c.build(c.texts, c.values);
    EXPECT_EQ(take(result), c.json) << c.what;
    EXPECT_EQ(log.texts(), c.log) << c.what;
    for (const auto &line : log.lines()) EXPECT_EQ(line.priority, ANDROID_LOG_DEBUG) << c.what;
    const zamto_mem_entry_s_type *e = entry_of(result);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->size, c.block_size) << c.what;
    EXPECT_NE(strstr(e->file, "json.cpp"), nullptr) << e->file;
  }
}

TEST_F(JsonTest, ObjectArrayRefusesANonObjectFirstText) {
  // [1] is valid JSON, yet this builder takes only texts that begin with an opening brace. The
  // first refusal ends the work, so the good second text is dropped as well.
  List list({"[1]", "{\"b\":2}"});
  zamto_test::LogCapture log;
  EXPECT_EQ(take(zamto_convert_to_json_array(&list.rec)), "[]");
  EXPECT_EQ(log.count(ANDROID_LOG_ERROR,
                      "zamto_convert_to_json_array Error : Input string is not JSON encoded!"),
            1u);
  EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG,
                           "ZAMTO OS: zamto_convert_to_json_array, Json String = [] \n"));
}

TEST_F(JsonTest, ObjectArrayKeepsWhatCameBeforeARefusedText) {
  List list({"{\"a\":1}", "{\"b\":2}", "x", "{\"c\":3}"});
  zamto_test::LogCapture log;
  // No comma is left dangling before the closing bracket.
  EXPECT_EQ(take(zamto_convert_to_json_array(&list.rec)), "[{\"a\":1},{\"b\":2}]");
  EXPECT_EQ(log.count(ANDROID_LOG_ERROR,
                      "zamto_convert_to_json_array Error : Input string is not JSON encoded!"),
            1u);
}

TEST_F(JsonTest, ErrorLineIsWrittenFromErrorLevel) {
  List list({"nope"});
  // The level gates the log, not the result: at 1 the error line remains without the debug lines,
  // and at 3, one below debug, a good build writes nothing.
  zamto_conf.DEBUG_LEVEL = 1;
  zamto_test::LogCapture log;
  EXPECT_EQ(take(zamto_convert_to_json_array(&list.rec)), "[]");
  EXPECT_EQ(log.texts(),
            Texts{"zamto_convert_to_json_array Error : Input string is not JSON encoded!"});
  log.clear();
  zamto_conf.DEBUG_LEVEL = 3;
  List strings({"a"});
  EXPECT_EQ(take(zamto_convert_str_array_to_json_array(&strings.rec)), "[\"a\"]");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(JsonTest, KeysAndValuesFollowTheSameRule) {
  struct Case {
    const char *key;
    const char *value;
    const char *json;
  };
  // The first character decides, for keys too, which is why [a] appears as a bare key. In ASCII,
  // setting bit 0x20 turns [ (0x5B) into { (0x7B), but ] (0x5D) into } (0x7D), and it leaves ;
  // (0x3B) as it is. An empty text has only its terminator there and is quoted.
  const Case cases[] = {
      {"k", "true", "{\"k\":\"true\"}"},
      {"k", "", "{\"k\":\"\"}"},
      {"", "1.5", "{\"\":\"1.5\"}"},
      {"[a]", "{}", "{[a]:{}}"},
      {"k", "[]", "{\"k\":[]}"},
      // Only '{' and '[' fold onto '{'; their neighbours are quoted.
      {"k", "]", "{\"k\":\"]\"}"},
      {"k", "}x", "{\"k\":\"}x\"}"},
      {"k", ";", "{\"k\":\";\"}"},
  };
  for (const auto &c : cases) {
    Pairs pairs({c.key}, {c.value});
    EXPECT_EQ(take(zamto_convert_to_json_string(&pairs.rec)), c.json) << c.key << " " << c.value;
  }
}

TEST_F(JsonTest, QuotesAndBackslashesAreCopiedUnchanged) {
  // The builders put quotes around a text but add no escapes inside it, so a"b\c comes out as
  // "a"b\c"; escaping is left to the caller.
  const char *tricky = "a\"b\\c";
  List strings({tricky});
  EXPECT_EQ(take(zamto_convert_str_array_to_json_array(&strings.rec)), "[\"a\"b\\c\"]");
  List objects({"{\"q\":\"\\\"\"}"});
  EXPECT_EQ(take(zamto_convert_to_json_array(&objects.rec)), "[{\"q\":\"\\\"\"}]");
  Pairs pairs({tricky}, {tricky});
  EXPECT_EQ(take(zamto_convert_to_json_string(&pairs.rec)), "{\"a\"b\\c\":\"a\"b\\c\"}");
}

TEST_F(JsonTest, NegativeCountBuildsAnEmptyText) {
  List list({"{}"});
  // Set after construction, since the constructor derives the count from the vector. Unlike 0, a
  // count of -1 is not refused: no text is read, which leaves two brackets, a logged size of 3 and
  // a block of 4 bytes.
  list.rec.count = -1;
  Pairs pairs({"k"}, {"v"});
  pairs.rec.count = -1;
  zamto_test::LogCapture log;
  char *a = zamto_convert_to_json_array(&list.rec);
  char *s = zamto_convert_str_array_to_json_array(&list.rec);
  char *o = zamto_convert_to_json_string(&pairs.rec);
  EXPECT_EQ(take(a), "[]");
  EXPECT_EQ(take(s), "[]");
  EXPECT_EQ(take(o), "{}");
  for (char *r : {a, s, o}) EXPECT_EQ(entry_of(r)->size, 4u);
  EXPECT_EQ(log.count(ANDROID_LOG_DEBUG, "ZAMTO OS: zamto_convert_to_json_string, Json Size = 3 \n"),
            1u);
  EXPECT_FALSE(log.any_contains("Measurements"));
}

TEST_F(JsonTest, UnusableRecordsAreRefusedWithoutAllocating) {
  const char *text = "{}";
  char **texts = const_cast<char **>(&text);
  const zamto_json_list_s_type no_count = {0, texts};
  const zamto_json_list_s_type no_array = {1, nullptr};
  const zamto_json_pairs_s_type pairs_no_count = {0, texts, texts};
  const zamto_json_pairs_s_type no_keys = {1, nullptr, texts};
  const zamto_json_pairs_s_type no_values = {1, texts, nullptr};

  struct Case {
    const char *what;
    // Takes const void * so that one table can hold builders of both record types; the lambdas
    // below capture nothing, so they convert to this pointer.
    char *(*build)(const void *);
    const void *record;
    const char *entry_line;
  };
  auto array = [](const void *r) {
    return zamto_convert_to_json_array(static_cast<const zamto_json_list_s_type *>(r));
  };
  auto strings = [](const void *r) {
    return zamto_convert_str_array_to_json_array(static_cast<const zamto_json_list_s_type *>(r));
  };
  auto object = [](const void *r) {
    return zamto_convert_to_json_string(static_cast<const zamto_json_pairs_s_type *>(r));
  };
  const char *kArray = "ZAMTO OS: zamto_convert_to_json_array\n";
  const char *kStrings = "ZAMTO OS: zamto_convert_str_array_to_json_array\n";
  const char *kObject = "ZAMTO OS: zamto_convert_to_json_string\n";
  const Case cases[] = {
      {"array, null record", array, nullptr, kArray},
      {"array, count 0", array, &no_count, kArray},
      {"array, null ptr", array, &no_array, kArray},
      {"strings, null record", strings, nullptr, kStrings},
      {"strings, count 0", strings, &no_count, kStrings},
      {"strings, null ptr", strings, &no_array, kStrings},
      {"object, null record", object, nullptr, kObject},
      {"object, count 0", object, &pairs_no_count, kObject},
      {"object, null p1", object, &no_keys, kObject},
      {"object, null p2", object, &no_values, kObject},
  };
  for (const auto &c : cases) {
    zamto_test::LogCapture log;
    EXPECT_EQ(c.build(c.record), nullptr) << c.what;
    EXPECT_EQ(log.texts(), Texts{c.entry_line}) << c.what;
    // This test keeps no result, so a block allocated before the refusal and not released would
    // show up here.
    EXPECT_EQ(zamto_test::live_block_count(), 0u) << c.what;
  }
}

}  // namespace
