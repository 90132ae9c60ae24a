// names.cpp - message-type and module identifiers back to their names, for log lines.
#include "internal.h"

namespace {

// Turns numeric message-type and module identifiers into their spelled names by searching constant
// tables built at compile time. A message lookup goes through the general table lookup, which
// picks a linear scan or a halving search by the number of pairs; a module lookup scans its own
// small table directly. Any value without a pair yields the same fallback string, so the built-in
// lookups give a log line something printable. The tables never change after compilation, so
// lookups need no lock and no setup call.
constexpr const char kUnknown[] = "UNKNOWN";

// Each pair is named by its own identifier, so name and value cannot drift apart.
#define ZAMTO_NAMED(id) zamto_name_val_s_type{#id, id}

// Searched by halving: keep it in ascending order of value.
constexpr zamto_name_val_s_type kMsgTypes[] = {
    ZAMTO_NAMED(MSG_TYPE_IGSD_LCI_LOOKUP_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSD_LCI_LOOKUP_MS_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSD_LCI_ASSIST_DATA_DOWNLOAD_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSD_GET_CANDIDATE_LCI_RES),
    ZAMTO_NAMED(MSG_TYPE_IGSD_GET_ASSISTANCE_DATA_RES),
    ZAMTO_NAMED(MSG_TYPE_IGSD_GET_AP_LIST_RES),
    ZAMTO_NAMED(MSG_TYPE_IGSD_GET_LCI_INFO_RES),
    ZAMTO_NAMED(MSG_TYPE_IGSD_GET_CANDIDATE_LCI_MS_RES),
    ZAMTO_NAMED(MSG_TYPE_IGSD_DATABASE_RESET_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSD_MAINTENANCE),
    ZAMTO_NAMED(MSG_TYPE_IGSD_FINISH),
    ZAMTO_NAMED(MSG_TYPE_IGSD_CANCEL),
    ZAMTO_NAMED(MSG_TYPE_IGSN_GET_CANDIDATE_LCI_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSN_GET_ASSISTANCE_DATA_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSN_GET_AP_LIST_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSN_GET_LCI_INFO_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSN_GET_CANDIDATE_LCI_MS_REQ),
    ZAMTO_NAMED(MSG_TYPE_IGSN_FINISH),
    ZAMTO_NAMED(MSG_TYPE_IPE_RESET),
    ZAMTO_NAMED(MSG_TYPE_IPE_INJECT_ASSISTANCE_DATA),
    ZAMTO_NAMED(MSG_TYPE_IPE_RUN_PF),
    ZAMTO_NAMED(MSG_TYPE_IPE_DEBUG_REQUEST),
    ZAMTO_NAMED(MSG_TYPE_IPE_INJECT_LCI_INFO),
    ZAMTO_NAMED(MSG_TYPE_IPE_INJECT_PEDO_STATUS),
    ZAMTO_NAMED(MSG_TYPE_IPE_INJECT_PEDO_DATA),
    ZAMTO_NAMED(MSG_TYPE_IMC_START_REQ),
    ZAMTO_NAMED(MSG_TYPE_IMC_STOP_REQ),
    ZAMTO_NAMED(MSG_TYPE_IMC_POS_RESP),
    ZAMTO_NAMED(MSG_TYPE_IMC_WLAN_MEAS_RESP),
    ZAMTO_NAMED(MSG_TYPE_IMC_LCI_LOOKUP_RESP),
    ZAMTO_NAMED(MSG_TYPE_IMC_LCI_LOOKUP_MS_RESP),
    ZAMTO_NAMED(MSG_TYPE_IMC_LCI_ASSIST_DATA_DOWNLOAD_RESP),
    ZAMTO_NAMED(MSG_TYPE_IMC_COARSE_POS_RESP),
    ZAMTO_NAMED(MSG_TYPE_IMC_HEARTBEAT_REQ),
    ZAMTO_NAMED(MSG_TYPE_IMC_CANCEL_RESP),
    ZAMTO_NAMED(MSG_TYPE_IMC_MSAP_UPDATE),
    ZAMTO_NAMED(MSG_TYPE_IMC_DEBUG_REQUEST),
    ZAMTO_NAMED(MSG_TYPE_IMC_DEBUG_INFO),
    ZAMTO_NAMED(MSG_TYPE_IMC_SUB_LCI_ASSISTANCE_DATA_REQ),
    ZAMTO_NAMED(MSG_TYPE_IMC_LCI_LOOKUP_TIMEOUT),
    ZAMTO_NAMED(MSG_TYPE_IMC_RESTART_REQ),
    ZAMTO_NAMED(MSG_TYPE_IMC_AP_STEERING_INFO),
    ZAMTO_NAMED(MSG_TYPE_IMC_WLAN_CAPABILITIES_RESP),
    ZAMTO_NAMED(MSG_TYPE_IMC_BARO_REPORT),
    ZAMTO_NAMED(MSG_TYPE_IMC_BARO_STATUS),
    ZAMTO_NAMED(MSG_TYPE_IMC_VENUE_STATUS_REQ),
    ZAMTO_NAMED(MSG_TYPE_IMC_VENUE_STATUS_REQ_TIMEOUT),
    ZAMTO_NAMED(MSG_TYPE_IWMM_SET_STRATEGY_DEADLINE_REQ),
    ZAMTO_NAMED(MSG_TYPE_IWMM_IMMEDIATE_PASSIVE_SCAN_REQ),
    ZAMTO_NAMED(MSG_TYPE_IWMM_LCI_AP_LIST),
    ZAMTO_NAMED(MSG_TYPE_IWMM_RESET),
    ZAMTO_NAMED(MSG_TYPE_IWSS_IWMM_PASSIVE_SCAN_MEAS),
    ZAMTO_NAMED(MSG_TYPE_IWSS_IWMM_RTS_CTS_SCAN_MEAS),
    ZAMTO_NAMED(MSG_TYPE_IWMM_IWMM_STRATEGY_DEADLINE_TIMER_EXP),
    ZAMTO_NAMED(MSG_TYPE_IWMM_START),
    ZAMTO_NAMED(MSG_TYPE_IWMM_AP_STEERING_INFO),
    ZAMTO_NAMED(MSG_TYPE_IWMM_WLAN_CAPABILITIES_REQ),
    ZAMTO_NAMED(MSG_TYPE_IWMM_WLAN_CAPABILITIES_RESP),
    ZAMTO_NAMED(MSG_TYPE_IWMM_IWMM_ASYNC_DISC_SCAN_TIMER_EXP),
    ZAMTO_NAMED(MSG_TYPE_IWMM_IWSS_REQ_PASSIVE_SCAN),
    ZAMTO_NAMED(MSG_TYPE_IWMM_IWSS_REQ_RTS_CTS_SCAN),
    ZAMTO_NAMED(MSG_TYPE_IWMM_IWSS_REQ_START),
    ZAMTO_NAMED(MSG_TYPE_IWMM_IWSS_REQ_STOP),
    ZAMTO_NAMED(MSG_TYPE_MSAPM_REQ),
    ZAMTO_NAMED(MSG_TYPE_MSAPM_STOP),
    ZAMTO_NAMED(MSG_TYPE_ULP_POS_REPORT),
    ZAMTO_NAMED(MSG_TYPE_ULP_COARSE_POS_REQ),
    ZAMTO_NAMED(MSG_TYPE_ULP_VENUE_REPORT),
    ZAMTO_NAMED(MSG_TYPE_SDP_BARO_REQ),
    ZAMTO_NAMED(MSG_TYPE_SDP_SLIM_STATUS_RESP),
    ZAMTO_NAMED(MSG_TYPE_SDP_SLIM_INJECT_SENSOR_DATA_IND),
    ZAMTO_NAMED(MSG_TYPE_SDP_SLIM_INJECT_SERVICE_STATUS_EVENT_IND),
    ZAMTO_NAMED(MSG_TYPE_SDP_PEDO_REQ),
    ZAMTO_NAMED(MSG_TYPE_SDP_SLIM_INJECT_PEDOMETER_DATA_IND),
};

// Scanned from front to back, so unlike the message table its order carries no meaning and a new
// pair can go anywhere.
constexpr zamto_name_val_s_type kModules[] = {
    ZAMTO_NAMED(ZAMTO_MODULE_IMC),   ZAMTO_NAMED(ZAMTO_MODULE_IPE),
    ZAMTO_NAMED(ZAMTO_MODULE_IWMM),  ZAMTO_NAMED(ZAMTO_MODULE_IGSN),
    ZAMTO_NAMED(ZAMTO_MODULE_IGSD),  ZAMTO_NAMED(ZAMTO_MODULE_IWSS),
    ZAMTO_NAMED(ZAMTO_MODULE_ULP),   ZAMTO_NAMED(ZAMTO_MODULE_MSAPM),
    ZAMTO_NAMED(ZAMTO_MODULE_SDP),   ZAMTO_NAMED(ZAMTO_MODULE_SLIMCW),
};

#undef ZAMTO_NAMED

constexpr uint32 kMsgTypeCount = sizeof(kMsgTypes) / sizeof(kMsgTypes[0]);
// Adding or removing a message type means changing this number too. The check catches a lost or
// extra pair, while the order is checked separately below.
static_assert(kMsgTypeCount == 74, "one pair per message type");
static_assert(sizeof(kModules) / sizeof(kModules[0]) == 10, "one pair per module");

// Evaluated by the compiler, so a misordered table stops the build rather than making lookups miss
// at run time. Tables of zero or one pair pass, because the loop starts at the second pair.
constexpr bool ascending(const zamto_name_val_s_type *table, uint32 count) {
  for (uint32 i = 1; i < count; ++i) {
    // Equal neighbours fail as well: values 5, 5 are rejected, so each value in a passing table
    // has exactly one name.
    if (table[i - 1].val >= table[i].val) return false;
  }
  return true;
}
static_assert(ascending(kMsgTypes, kMsgTypeCount), "halving search needs ascending values");

// Short tables are not required to be sorted.
constexpr uint32 kHalvingFrom = 32;

// Works on pairs in any order; if a value occurs twice, the earlier pair wins.
const char *first_match(const zamto_name_val_s_type *table, uint32 count, int32 val) {
  for (uint32 i = 0; i < count; ++i) {
    if (table[i].val == val) return table[i].name;
  }
  return kUnknown;
}

// Needs ascending values; on an unsorted table it can miss a value that is present. With
// duplicates, it may return any of the matching pairs.
const char *halving_match(const zamto_name_val_s_type *table, uint32 count, int32 val) {
  // Signed 64-bit bounds: high may drop to -1, and count - 1 always fits.
  int64 low = 0;
  int64 high = static_cast<int64>(count) - 1;
  while (low <= high) {
    // With 74 pairs the first probe is (0 + 73) / 2 = 36; a larger value then leads to (37 + 73) /
    // 2 = 55, a smaller one to (0 + 35) / 2 = 17.
    const int64 middle = (low + high) / 2;
    const int32 here = table[middle].val;
    if (here == val) return table[middle].name;
    if (here < val) {
      // Both branches leave out the probed pair, so the range shrinks on every pass and the loop
      // must end.
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return kUnknown;
}

}  // namespace

// The caller must supply ascending values once the table has 32 pairs or more, since nothing here
// checks the order. The result is the table's own name, not a copy, so it must not be freed.
extern "C" ZAMTO_API const char *zamto_get_name_from_val(const zamto_name_val_s_type *table,
                                                         uint32 count, int32 val) {
  // A table of no pairs is never read, whatever the pointer.
  if (count == 0 || table == nullptr) return kUnknown;
  // 31 pairs are still scanned one by one; 32 are halved.
  return count < kHalvingFrom ? first_match(table, count, val)
                              : halving_match(table, count, val);
}

extern "C" ZAMTO_API const char *zamto_get_msg_name(int32 msg_type) {
  return zamto_get_name_from_val(kMsgTypes, kMsgTypeCount, msg_type);
}

extern "C" ZAMTO_API const char *zamto_get_module_name(uint32 module_id) {
  for (const zamto_name_val_s_type &m : kModules) {
    // Compared as unsigned because the argument is unsigned, so a module_id above the int32 range
    // is not narrowed before the comparison.
    if (static_cast<uint32>(m.val) == module_id) return m.name;
  }
  return kUnknown;
}
