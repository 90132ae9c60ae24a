// Name tables: every identifier both ways, the unknown values, and the two search strategies.
#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zamto_os_api.h"

namespace {

#define NAMED(id) \
  { #id, id }

// Written out independently of the library's table: value and the text it must yield.
const zamto_name_val_s_type kExpectedMsgTypes[] = {
    NAMED(MSG_TYPE_IGSD_LCI_LOOKUP_REQ),
    NAMED(MSG_TYPE_IGSD_LCI_LOOKUP_MS_REQ),
    NAMED(MSG_TYPE_IGSD_LCI_ASSIST_DATA_DOWNLOAD_REQ),
    NAMED(MSG_TYPE_IGSD_GET_CANDIDATE_LCI_RES),
    NAMED(MSG_TYPE_IGSD_GET_ASSISTANCE_DATA_RES),
    NAMED(MSG_TYPE_IGSD_GET_AP_LIST_RES),
    NAMED(MSG_TYPE_IGSD_GET_LCI_INFO_RES),
    NAMED(MSG_TYPE_IGSD_GET_CANDIDATE_LCI_MS_RES),
    NAMED(MSG_TYPE_IGSD_DATABASE_RESET_REQ),
    NAMED(MSG_TYPE_IGSD_MAINTENANCE),
    NAMED(MSG_TYPE_IGSD_FINISH),
    NAMED(MSG_TYPE_IGSD_CANCEL),
    NAMED(MSG_TYPE_IGSN_GET_CANDIDATE_LCI_REQ),
    NAMED(MSG_TYPE_IGSN_GET_ASSISTANCE_DATA_REQ),
    NAMED(MSG_TYPE_IGSN_GET_AP_LIST_REQ),
    NAMED(MSG_TYPE_IGSN_GET_LCI_INFO_REQ),
    NAMED(MSG_TYPE_IGSN_GET_CANDIDATE_LCI_MS_REQ),
    NAMED(MSG_TYPE_IGSN_FINISH),
    NAMED(MSG_TYPE_IPE_RESET),
    NAMED(MSG_TYPE_IPE_INJECT_ASSISTANCE_DATA),
    NAMED(MSG_TYPE_IPE_RUN_PF),
    NAMED(MSG_TYPE_IPE_DEBUG_REQUEST),
    NAMED(MSG_TYPE_IPE_INJECT_LCI_INFO),
    NAMED(MSG_TYPE_IPE_INJECT_PEDO_STATUS),
    NAMED(MSG_TYPE_IPE_INJECT_PEDO_DATA),
    NAMED(MSG_TYPE_IMC_START_REQ),
    NAMED(MSG_TYPE_IMC_STOP_REQ),
    NAMED(MSG_TYPE_IMC_POS_RESP),
    NAMED(MSG_TYPE_IMC_WLAN_MEAS_RESP),
    NAMED(MSG_TYPE_IMC_LCI_LOOKUP_RESP),
    NAMED(MSG_TYPE_IMC_LCI_LOOKUP_MS_RESP),
    NAMED(MSG_TYPE_IMC_LCI_ASSIST_DATA_DOWNLOAD_RESP),
    NAMED(MSG_TYPE_IMC_COARSE_POS_RESP),
    NAMED(MSG_TYPE_IMC_HEARTBEAT_REQ),
    NAMED(MSG_TYPE_IMC_CANCEL_RESP),
    NAMED(MSG_TYPE_IMC_MSAP_UPDATE),
    NAMED(MSG_TYPE_IMC_DEBUG_REQUEST),
    NAMED(MSG_TYPE_IMC_DEBUG_INFO),
    NAMED(MSG_TYPE_IMC_SUB_LCI_ASSISTANCE_DATA_REQ),
    NAMED(MSG_TYPE_IMC_LCI_LOOKUP_TIMEOUT),
    NAMED(MSG_TYPE_IMC_RESTART_REQ),
    NAMED(MSG_TYPE_IMC_AP_STEERING_INFO),
    NAMED(MSG_TYPE_IMC_WLAN_CAPABILITIES_RESP),
    NAMED(MSG_TYPE_IMC_BARO_REPORT),
    NAMED(MSG_TYPE_IMC_BARO_STATUS),
    NAMED(MSG_TYPE_IMC_VENUE_STATUS_REQ),
    NAMED(MSG_TYPE_IMC_VENUE_STATUS_REQ_TIMEOUT),
    NAMED(MSG_TYPE_IWMM_SET_STRATEGY_DEADLINE_REQ),
    NAMED(MSG_TYPE_IWMM_IMMEDIATE_PASSIVE_SCAN_REQ),
    NAMED(MSG_TYPE_IWMM_LCI_AP_LIST),
    NAMED(MSG_TYPE_IWMM_RESET),
    NAMED(MSG_TYPE_IWSS_IWMM_PASSIVE_SCAN_MEAS),
    NAMED(MSG_TYPE_IWSS_IWMM_RTS_CTS_SCAN_MEAS),
    NAMED(MSG_TYPE_IWMM_IWMM_STRATEGY_DEADLINE_TIMER_EXP),
    NAMED(MSG_TYPE_IWMM_START),
    NAMED(MSG_TYPE_IWMM_AP_STEERING_INFO),
    NAMED(MSG_TYPE_IWMM_WLAN_CAPABILITIES_REQ),
    NAMED(MSG_TYPE_IWMM_WLAN_CAPABILITIES_RESP),
    NAMED(MSG_TYPE_IWMM_IWMM_ASYNC_DISC_SCAN_TIMER_EXP),
    NAMED(MSG_TYPE_IWMM_IWSS_REQ_PASSIVE_SCAN),
    NAMED(MSG_TYPE_IWMM_IWSS_REQ_RTS_CTS_SCAN),
    NAMED(MSG_TYPE_IWMM_IWSS_REQ_START),
    NAMED(MSG_TYPE_IWMM_IWSS_REQ_STOP),
    NAMED(MSG_TYPE_MSAPM_REQ),
    NAMED(MSG_TYPE_MSAPM_STOP),
    NAMED(MSG_TYPE_ULP_POS_REPORT),
    NAMED(MSG_TYPE_ULP_COARSE_POS_REQ),
    NAMED(MSG_TYPE_ULP_VENUE_REPORT),
    NAMED(MSG_TYPE_SDP_BARO_REQ),
    NAMED(MSG_TYPE_SDP_SLIM_STATUS_RESP),
    NAMED(MSG_TYPE_SDP_SLIM_INJECT_SENSOR_DATA_IND),
    NAMED(MSG_TYPE_SDP_SLIM_INJECT_SERVICE_STATUS_EVENT_IND),
    NAMED(MSG_TYPE_SDP_PEDO_REQ),
    NAMED(MSG_TYPE_SDP_SLIM_INJECT_PEDOMETER_DATA_IND),
};

const zamto_name_val_s_type kExpectedModules[] = {
    NAMED(ZAMTO_MODULE_IMC),  NAMED(ZAMTO_MODULE_IPE),   NAMED(ZAMTO_MODULE_IWMM),
    NAMED(ZAMTO_MODULE_IGSN), NAMED(ZAMTO_MODULE_IGSD),  NAMED(ZAMTO_MODULE_IWSS),
    NAMED(ZAMTO_MODULE_ULP),  NAMED(ZAMTO_MODULE_MSAPM), NAMED(ZAMTO_MODULE_SDP),
    NAMED(ZAMTO_MODULE_SLIMCW),
};

#undef NAMED

TEST(NamesMsg, EveryMessageTypeHasItsOwnName) {
  ASSERT_EQ(sizeof(kExpectedMsgTypes) / sizeof(kExpectedMsgTypes[0]), 74u);
  for (const auto &m : kExpectedMsgTypes) EXPECT_STREQ(zamto_get_msg_name(m.val), m.name) << m.val;
}

TEST(NamesMsg, FirstAndLastEntries) {
  EXPECT_STREQ(zamto_get_msg_name(1), "MSG_TYPE_IGSD_LCI_LOOKUP_REQ");
  EXPECT_STREQ(zamto_get_msg_name(1105), "MSG_TYPE_SDP_SLIM_INJECT_PEDOMETER_DATA_IND");
}

TEST(NamesMsg, EveryOtherValueIsUnknown) {
  std::set<int32> known;
  for (const auto &m : kExpectedMsgTypes) known.insert(m.val);
  for (int32 v = -50; v <= 1200; ++v) {
    if (known.count(v) == 0) {
      EXPECT_STREQ(zamto_get_msg_name(v), "UNKNOWN") << v;
    }
  }
  for (int32 v : {INT32_MIN, INT32_MIN + 1, -1, 5, 101, 1106, INT32_MAX}) {
    EXPECT_STREQ(zamto_get_msg_name(v), "UNKNOWN") << v;
  }
}

TEST(NamesModule, EveryModuleAndNothingElse) {
  for (const auto &m : kExpectedModules) {
    EXPECT_STREQ(zamto_get_module_name(static_cast<uint32>(m.val)), m.name) << m.val;
  }
  for (uint32 v : {0x0u, 0x3u, 0x400u, 0x201u, 0xFFFFFFFFu, 0x80000000u}) {
    EXPECT_STREQ(zamto_get_module_name(v), "UNKNOWN") << v;
  }
}

// A table of `count` pairs in the given value order, names "v<value>".
struct Table {
  std::vector<std::string> names;
  std::vector<zamto_name_val_s_type> pairs;
  explicit Table(const std::vector<int32> &values) {
    names.reserve(values.size());
    for (int32 v : values) names.push_back("v" + std::to_string(v));
    for (size_t i = 0; i < values.size(); ++i) pairs.push_back({names[i].c_str(), values[i]});
  }
  const char *lookup(int32 v) const {
    return zamto_get_name_from_val(pairs.data(), static_cast<uint32>(pairs.size()), v);
  }
};

std::vector<int32> descending(int n) {
  std::vector<int32> v;
  for (int i = n; i > 0; --i) v.push_back(i * 10);
  return v;
}

TEST(NamesLookup, CountZeroReadsNothing) {
  EXPECT_STREQ(zamto_get_name_from_val(nullptr, 0, 0), "UNKNOWN");
  const zamto_name_val_s_type one = {"one", 1};
  EXPECT_STREQ(zamto_get_name_from_val(&one, 0, 1), "UNKNOWN");
}

TEST(NamesLookup, NullTableIsUnknownWhateverTheCount) {
  EXPECT_STREQ(zamto_get_name_from_val(nullptr, 5, 1), "UNKNOWN");
  EXPECT_STREQ(zamto_get_name_from_val(nullptr, 74, 1), "UNKNOWN");
}

TEST(NamesLookup, ShortTablesAreSearchedThroughInAnyOrder) {
  const Table t(descending(31));
  for (const auto &p : t.pairs) EXPECT_STREQ(t.lookup(p.val), p.name) << p.val;
  EXPECT_STREQ(t.lookup(15), "UNKNOWN");
}

TEST(NamesLookup, FromThirtyTwoEntriesTheSearchHalvesAndCanMissUnsortedEntries) {
  const Table t(descending(32));
  // Halving a descending table reaches only the middle entry.
  int found = 0;
  for (const auto &p : t.pairs) found += std::string(t.lookup(p.val)) == p.name ? 1 : 0;
  EXPECT_LT(found, 32);
  EXPECT_STREQ(t.lookup(t.pairs[15].val), t.pairs[15].name);  // (0 + 31) / 2
}

TEST(NamesLookup, HalvingFindsEveryEntryOfSortedTablesAndStaysInside) {
  for (int n : {32, 33, 64, 100, 1000}) {
    std::vector<int32> values;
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
  std::vector<int32> values = {INT32_MIN, -5};
  for (int i = 0; i < 30; ++i) values.push_back(i);
  values.push_back(INT32_MAX);
  const Table t(values);
  for (const auto &p : t.pairs) EXPECT_STREQ(t.lookup(p.val), p.name) << p.val;
}

TEST(NamesLookup, EqualValuesInShortTablesNameTheFirst) {
  const zamto_name_val_s_type pairs[] = {{"a", 1}, {"first", 7}, {"second", 7}};
  EXPECT_STREQ(zamto_get_name_from_val(pairs, 3, 7), "first");
}

}  // namespace
