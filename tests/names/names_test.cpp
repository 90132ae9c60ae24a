// Name tables: every identifier both ways, the unknown values, and the two search strategies.
#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zamto_os_api.h"

namespace {

// A value and the text it must yield, written out as literals: a wrong number in the header
// would move a name in the library's table and show here.
struct Named {
  // Signed because message types are; the module test casts it to uint32 for its lookup.
  int32 val;
  const char *name;
};

// The numbering has gaps, such as 5 and 101, which the test of unknown values relies on. A new
// message type needs a row here and a higher count in the test below.
const Named kExpectedMsgTypes[] = {
    {1, "MSG_TYPE_IGSD_LCI_LOOKUP_REQ"},
    {2, "MSG_TYPE_IGSD_LCI_LOOKUP_MS_REQ"},
    {3, "MSG_TYPE_IGSD_LCI_ASSIST_DATA_DOWNLOAD_REQ"},
    {4, "MSG_TYPE_IGSD_GET_CANDIDATE_LCI_RES"},
    {6, "MSG_TYPE_IGSD_GET_ASSISTANCE_DATA_RES"},
    {7, "MSG_TYPE_IGSD_GET_AP_LIST_RES"},
    {8, "MSG_TYPE_IGSD_GET_LCI_INFO_RES"},
    {9, "MSG_TYPE_IGSD_GET_CANDIDATE_LCI_MS_RES"},
    {10, "MSG_TYPE_IGSD_DATABASE_RESET_REQ"},
    {11, "MSG_TYPE_IGSD_MAINTENANCE"},
    {12, "MSG_TYPE_IGSD_FINISH"},
    {13, "MSG_TYPE_IGSD_CANCEL"},
    {100, "MSG_TYPE_IGSN_GET_CANDIDATE_LCI_REQ"},
    {102, "MSG_TYPE_IGSN_GET_ASSISTANCE_DATA_REQ"},
    {103, "MSG_TYPE_IGSN_GET_AP_LIST_REQ"},
    {104, "MSG_TYPE_IGSN_GET_LCI_INFO_REQ"},
    {105, "MSG_TYPE_IGSN_GET_CANDIDATE_LCI_MS_REQ"},
    {106, "MSG_TYPE_IGSN_FINISH"},
    {200, "MSG_TYPE_IPE_RESET"},
    {201, "MSG_TYPE_IPE_INJECT_ASSISTANCE_DATA"},
    {202, "MSG_TYPE_IPE_RUN_PF"},
    {203, "MSG_TYPE_IPE_DEBUG_REQUEST"},
    {204, "MSG_TYPE_IPE_INJECT_LCI_INFO"},
    {205, "MSG_TYPE_IPE_INJECT_PEDO_STATUS"},
    {206, "MSG_TYPE_IPE_INJECT_PEDO_DATA"},
    {301, "MSG_TYPE_IMC_START_REQ"},
    {302, "MSG_TYPE_IMC_STOP_REQ"},
    {303, "MSG_TYPE_IMC_POS_RESP"},
    {304, "MSG_TYPE_IMC_WLAN_MEAS_RESP"},
    {305, "MSG_TYPE_IMC_LCI_LOOKUP_RESP"},
    {306, "MSG_TYPE_IMC_LCI_LOOKUP_MS_RESP"},
    {307, "MSG_TYPE_IMC_LCI_ASSIST_DATA_DOWNLOAD_RESP"},
    {308, "MSG_TYPE_IMC_COARSE_POS_RESP"},
    {309, "MSG_TYPE_IMC_HEARTBEAT_REQ"},
    {310, "MSG_TYPE_IMC_CANCEL_RESP"},
    {311, "MSG_TYPE_IMC_MSAP_UPDATE"},
    {312, "MSG_TYPE_IMC_DEBUG_REQUEST"},
    {313, "MSG_TYPE_IMC_DEBUG_INFO"},
    {314, "MSG_TYPE_IMC_SUB_LCI_ASSISTANCE_DATA_REQ"},
    {315, "MSG_TYPE_IMC_LCI_LOOKUP_TIMEOUT"},
    {316, "MSG_TYPE_IMC_RESTART_REQ"},
    {317, "MSG_TYPE_IMC_AP_STEERING_INFO"},
    {318, "MSG_TYPE_IMC_WLAN_CAPABILITIES_RESP"},
    {319, "MSG_TYPE_IMC_BARO_REPORT"},
    {320, "MSG_TYPE_IMC_BARO_STATUS"},
    {321, "MSG_TYPE_IMC_VENUE_STATUS_REQ"},
    {322, "MSG_TYPE_IMC_VENUE_STATUS_REQ_TIMEOUT"},
    {401, "MSG_TYPE_IWMM_SET_STRATEGY_DEADLINE_REQ"},
    {402, "MSG_TYPE_IWMM_IMMEDIATE_PASSIVE_SCAN_REQ"},
    {403, "MSG_TYPE_IWMM_LCI_AP_LIST"},
    {404, "MSG_TYPE_IWMM_RESET"},
    {405, "MSG_TYPE_IWSS_IWMM_PASSIVE_SCAN_MEAS"},
    {406, "MSG_TYPE_IWSS_IWMM_RTS_CTS_SCAN_MEAS"},
    {407, "MSG_TYPE_IWMM_IWMM_STRATEGY_DEADLINE_TIMER_EXP"},
    {408, "MSG_TYPE_IWMM_START"},
    {409, "MSG_TYPE_IWMM_AP_STEERING_INFO"},
    {410, "MSG_TYPE_IWMM_WLAN_CAPABILITIES_REQ"},
    {411, "MSG_TYPE_IWMM_WLAN_CAPABILITIES_RESP"},
    {412, "MSG_TYPE_IWMM_IWMM_ASYNC_DISC_SCAN_TIMER_EXP"},
    {500, "MSG_TYPE_IWMM_IWSS_REQ_PASSIVE_SCAN"},
    {501, "MSG_TYPE_IWMM_IWSS_REQ_RTS_CTS_SCAN"},
    {502, "MSG_TYPE_IWMM_IWSS_REQ_START"},
    {503, "MSG_TYPE_IWMM_IWSS_REQ_STOP"},
    {800, "MSG_TYPE_MSAPM_REQ"},
    {801, "MSG_TYPE_MSAPM_STOP"},
    {1000, "MSG_TYPE_ULP_POS_REPORT"},
    {1001, "MSG_TYPE_ULP_COARSE_POS_REQ"},
    {1002, "MSG_TYPE_ULP_VENUE_REPORT"},
    {1100, "MSG_TYPE_SDP_BARO_REQ"},
    {1101, "MSG_TYPE_SDP_SLIM_STATUS_RESP"},
    {1102, "MSG_TYPE_SDP_SLIM_INJECT_SENSOR_DATA_IND"},
    {1103, "MSG_TYPE_SDP_SLIM_INJECT_SERVICE_STATUS_EVENT_IND"},
    {1104, "MSG_TYPE_SDP_PEDO_REQ"},
    {1105, "MSG_TYPE_SDP_SLIM_INJECT_PEDOMETER_DATA_IND"},
};

// Each module is a single bit, from 1 << 0 to 1 << 9, so a combination of modules has no name of
// its own.
const Named kExpectedModules[] = {
    {0x1, "ZAMTO_MODULE_IMC"},
    {0x2, "ZAMTO_MODULE_IPE"},
    {0x4, "ZAMTO_MODULE_IWMM"},
    {0x8, "ZAMTO_MODULE_IGSN"},
    {0x10, "ZAMTO_MODULE_IGSD"},
    {0x20, "ZAMTO_MODULE_IWSS"},
    {0x40, "ZAMTO_MODULE_ULP"},
    {0x80, "ZAMTO_MODULE_MSAPM"},
    {0x100, "ZAMTO_MODULE_SDP"},
    {0x200, "ZAMTO_MODULE_SLIMCW"},
};

TEST(NamesMsg, EveryMessageTypeHasItsOwnName) {
  // Guards the list itself: a row removed by mistake would otherwise just be tested no more.
  ASSERT_EQ(sizeof(kExpectedMsgTypes) / sizeof(kExpectedMsgTypes[0]), 74u);
  for (const auto &m : kExpectedMsgTypes) EXPECT_STREQ(zamto_get_msg_name(m.val), m.name) << m.val;
}

TEST(NamesMsg, FirstAndLastEntries) {
  // The two ends of the table are the entries that a search with a bound off by one would lose
  // first.
  EXPECT_STREQ(zamto_get_msg_name(1), "MSG_TYPE_IGSD_LCI_LOOKUP_REQ");
  EXPECT_STREQ(zamto_get_msg_name(1105), "MSG_TYPE_SDP_SLIM_INJECT_PEDOMETER_DATA_IND");
}

TEST(NamesMsg, EveryOtherValueIsUnknown) {
  std::set<int32> known;
  for (const auto &m : kExpectedMsgTypes) known.insert(m.val);
  // The sweep runs past both ends of the table, 1 and 1105, and so covers every gap between
  // entries.
  for (int32 v = -50; v <= 1200; ++v) {
    if (known.count(v) == 0) {
      EXPECT_STREQ(zamto_get_msg_name(v), "UNKNOWN") << v;
    }
  }
  // The extremes lie outside the sweep and would expose a comparison that overflows or ignores the
  // sign.
  for (int32 v : {INT32_MIN, INT32_MIN + 1, -1, 5, 101, 1106, INT32_MAX}) {
    EXPECT_STREQ(zamto_get_msg_name(v), "UNKNOWN") << v;
  }
}

TEST(NamesModule, EveryModuleAndNothingElse) {
  for (const auto &m : kExpectedModules) {
    EXPECT_STREQ(zamto_get_module_name(static_cast<uint32>(m.val)), m.name) << std::hex << m.val;
  }
  // 0x3 and 0x201 combine valid bits, 0x400 is the first bit past the table, and the last two have
  // the top bit set. Each must be compared as a whole value, not tested bit by bit.
  for (uint32 v : {0x0u, 0x3u, 0x400u, 0x201u, 0xFFFFFFFFu, 0x80000000u}) {
    EXPECT_STREQ(zamto_get_module_name(v), "UNKNOWN") << v;
  }
}

// A table of `count` pairs in the given value order, names "v<value>".
struct Table {
  // Owns the text that pairs points to. It must not change once pairs is filled, and a copied
  // Table would still point into the strings of the original.
  std::vector<std::string> names;
  std::vector<zamto_name_val_s_type> pairs;
  explicit Table(const std::vector<int32> &values) {
    names.reserve(values.size());
    // All names are in place before the next loop takes their addresses, because a vector that
    // grows moves its strings.
    for (int32 v : values) names.push_back("v" + std::to_string(v));
    for (size_t i = 0; i < values.size(); ++i) pairs.push_back({names[i].c_str(), values[i]});
  }
  const char *lookup(int32 v) const {
    return zamto_get_name_from_val(pairs.data(), static_cast<uint32>(pairs.size()), v);
  }
};

// Gives n * 10 down to 10, the reverse of the order that halving needs. Only multiples of ten
// occur, so 15 is certain to be absent.
std::vector<int32> descending(int n) {
  std::vector<int32> v;
  for (int i = n; i > 0; --i) v.push_back(i * 10);
  return v;
}

TEST(NamesLookup, CountZeroReadsNothing) {
  EXPECT_STREQ(zamto_get_name_from_val(nullptr, 0, 0), "UNKNOWN");
  const zamto_name_val_s_type one = {"one", 1};
  // The entry would match the value 1, so only the count of 0 can make the result UNKNOWN.
  EXPECT_STREQ(zamto_get_name_from_val(&one, 0, 1), "UNKNOWN");
}

TEST(NamesLookup, NullTableIsUnknownWhateverTheCount) {
  // The counts 5 and 74 fall on either side of 32, so the null check is tried for both search
  // strategies.
  EXPECT_STREQ(zamto_get_name_from_val(nullptr, 5, 1), "UNKNOWN");
  EXPECT_STREQ(zamto_get_name_from_val(nullptr, 74, 1), "UNKNOWN");
}

TEST(NamesLookup, ShortTablesAreSearchedThroughInAnyOrder) {
  // 31 is the largest count that is still scanned. Halving would lose entries in this order, so
  // finding all of them shows that the scan was used.
  const Table t(descending(31));
  for (const auto &p : t.pairs) EXPECT_STREQ(t.lookup(p.val), p.name) << p.val;
  EXPECT_STREQ(t.lookup(15), "UNKNOWN");
}

TEST(NamesLookup, FromThirtyTwoEntriesTheSearchHalvesAndCanMissUnsortedEntries) {
  // The values run from 320 down to 10, with 170 in the middle at index 15. A search for 320 finds
  // 170 too small and goes on to the later entries, which are smaller still, so it misses.
  const Table t(descending(32));
  // Halving a descending table reaches only the middle entry.
  int found = 0;
  for (const auto &p : t.pairs) found += std::string(t.lookup(p.val)) == p.name ? 1 : 0;
  // Requires only that some entry is missed, which a full scan would never do; the exact number is
  // left open.
  EXPECT_LT(found, 32);
  EXPECT_STREQ(t.lookup(t.pairs[15].val), t.pairs[15].name);  // (0 + 31) / 2
}

TEST(NamesLookup, HalvingFindsEveryEntryOfSortedTablesAndStaysInside) {
  // 32 is the first count that is halved and 33 the first odd one; the others add depth and uneven
  // splits.
  for (int n : {32, 33, 64, 100, 1000}) {
    std::vector<int32> values;
    // Steps of 3 from -50 leave room between neighbours: -49 falls between -50 and -47, and -51
    // lies below the first. With 32 entries the last value is 43, so 44 is tried above it.
    for (int i = 0; i < n; ++i) values.push_back(i * 3 - 50);
    const Table t(values);
    for (const auto &p : t.pairs) ASSERT_STREQ(t.lookup(p.val), p.name) << n << " " << p.val;
    // Below the first, above the last and between entries; ASan catches a read outside.
    for (int32 v : {INT32_MIN, -51, -49, values.back() + 1, INT32_MAX}) {
      ASSERT_STREQ(t.lookup(v), "UNKNOWN") << n << " " << v;
    }
  }
}

TEST(NamesLookup, HalvingComparesSignedValues) {
  // With 30 values from 0 and INT32_MAX added, the table has 33 entries, enough to be halved.
  // Compared as unsigned, -5 would rank above 29 and the search would turn the wrong way;
  // subtracting the extremes would overflow.
  std::vector<int32> values = {INT32_MIN, -5};
  for (int i = 0; i < 30; ++i) values.push_back(i);
  values.push_back(INT32_MAX);
  const Table t(values);
  for (const auto &p : t.pairs) EXPECT_STREQ(t.lookup(p.val), p.name) << p.val;
}

TEST(NamesLookup, EqualValuesInShortTablesNameTheFirst) {
  // A scan from the front meets "first" at index 1 and stops there. The rule holds for short
  // tables only, since halving may land on either of two equal entries.
  const zamto_name_val_s_type pairs[] = {{"a", 1}, {"first", 7}, {"second", 7}};
  EXPECT_STREQ(zamto_get_name_from_val(pairs, 3, 7), "first");
}

}  // namespace
