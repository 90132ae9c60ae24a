// The JSON builders and the name look-ups on arbitrary input, compared byte for byte with plain
// reference versions written here; every built text is released and the tracked-memory table
// must be back where it started after each input.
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

#define NAMED(id) {#id, id}
const zamto_name_val_s_type kMsgTypes[] = {
    NAMED(MSG_TYPE_IGSD_LCI_LOOKUP_REQ), NAMED(MSG_TYPE_IGSD_LCI_LOOKUP_MS_REQ),
    NAMED(MSG_TYPE_IGSD_LCI_ASSIST_DATA_DOWNLOAD_REQ), NAMED(MSG_TYPE_IGSD_GET_CANDIDATE_LCI_RES),
    NAMED(MSG_TYPE_IGSD_GET_ASSISTANCE_DATA_RES), NAMED(MSG_TYPE_IGSD_GET_AP_LIST_RES),
    NAMED(MSG_TYPE_IGSD_GET_LCI_INFO_RES), NAMED(MSG_TYPE_IGSD_GET_CANDIDATE_LCI_MS_RES),
    NAMED(MSG_TYPE_IGSD_DATABASE_RESET_REQ), NAMED(MSG_TYPE_IGSD_MAINTENANCE),
    NAMED(MSG_TYPE_IGSD_FINISH), NAMED(MSG_TYPE_IGSD_CANCEL),
    NAMED(MSG_TYPE_IGSN_GET_CANDIDATE_LCI_REQ), NAMED(MSG_TYPE_IGSN_GET_ASSISTANCE_DATA_REQ),
    NAMED(MSG_TYPE_IGSN_GET_AP_LIST_REQ), NAMED(MSG_TYPE_IGSN_GET_LCI_INFO_REQ),
    NAMED(MSG_TYPE_IGSN_GET_CANDIDATE_LCI_MS_REQ), NAMED(MSG_TYPE_IGSN_FINISH),
    NAMED(MSG_TYPE_IPE_RESET), NAMED(MSG_TYPE_IPE_INJECT_ASSISTANCE_DATA),
    NAMED(MSG_TYPE_IPE_RUN_PF), NAMED(MSG_TYPE_IPE_DEBUG_REQUEST),
    NAMED(MSG_TYPE_IPE_INJECT_LCI_INFO), NAMED(MSG_TYPE_IPE_INJECT_PEDO_STATUS),
    NAMED(MSG_TYPE_IPE_INJECT_PEDO_DATA), NAMED(MSG_TYPE_IMC_START_REQ),
    NAMED(MSG_TYPE_IMC_STOP_REQ), NAMED(MSG_TYPE_IMC_POS_RESP), NAMED(MSG_TYPE_IMC_WLAN_MEAS_RESP),
    NAMED(MSG_TYPE_IMC_LCI_LOOKUP_RESP), NAMED(MSG_TYPE_IMC_LCI_LOOKUP_MS_RESP),
    NAMED(MSG_TYPE_IMC_LCI_ASSIST_DATA_DOWNLOAD_RESP), NAMED(MSG_TYPE_IMC_COARSE_POS_RESP),
    NAMED(MSG_TYPE_IMC_HEARTBEAT_REQ), NAMED(MSG_TYPE_IMC_CANCEL_RESP),
    NAMED(MSG_TYPE_IMC_MSAP_UPDATE), NAMED(MSG_TYPE_IMC_DEBUG_REQUEST),
    NAMED(MSG_TYPE_IMC_DEBUG_INFO), NAMED(MSG_TYPE_IMC_SUB_LCI_ASSISTANCE_DATA_REQ),
    NAMED(MSG_TYPE_IMC_LCI_LOOKUP_TIMEOUT), NAMED(MSG_TYPE_IMC_RESTART_REQ),
    NAMED(MSG_TYPE_IMC_AP_STEERING_INFO), NAMED(MSG_TYPE_IMC_WLAN_CAPABILITIES_RESP),
    NAMED(MSG_TYPE_IMC_BARO_REPORT), NAMED(MSG_TYPE_IMC_BARO_STATUS),
    NAMED(MSG_TYPE_IMC_VENUE_STATUS_REQ), NAMED(MSG_TYPE_IMC_VENUE_STATUS_REQ_TIMEOUT),
    NAMED(MSG_TYPE_IWMM_SET_STRATEGY_DEADLINE_REQ), NAMED(MSG_TYPE_IWMM_IMMEDIATE_PASSIVE_SCAN_REQ),
    NAMED(MSG_TYPE_IWMM_LCI_AP_LIST), NAMED(MSG_TYPE_IWMM_RESET),
    NAMED(MSG_TYPE_IWSS_IWMM_PASSIVE_SCAN_MEAS), NAMED(MSG_TYPE_IWSS_IWMM_RTS_CTS_SCAN_MEAS),
    NAMED(MSG_TYPE_IWMM_IWMM_STRATEGY_DEADLINE_TIMER_EXP), NAMED(MSG_TYPE_IWMM_START),
    NAMED(MSG_TYPE_IWMM_AP_STEERING_INFO), NAMED(MSG_TYPE_IWMM_WLAN_CAPABILITIES_REQ),
    NAMED(MSG_TYPE_IWMM_WLAN_CAPABILITIES_RESP),
    NAMED(MSG_TYPE_IWMM_IWMM_ASYNC_DISC_SCAN_TIMER_EXP), NAMED(MSG_TYPE_IWMM_IWSS_REQ_PASSIVE_SCAN),
    NAMED(MSG_TYPE_IWMM_IWSS_REQ_RTS_CTS_SCAN), NAMED(MSG_TYPE_IWMM_IWSS_REQ_START),
    NAMED(MSG_TYPE_IWMM_IWSS_REQ_STOP), NAMED(MSG_TYPE_MSAPM_REQ), NAMED(MSG_TYPE_MSAPM_STOP),
    NAMED(MSG_TYPE_ULP_POS_REPORT), NAMED(MSG_TYPE_ULP_COARSE_POS_REQ),
    NAMED(MSG_TYPE_ULP_VENUE_REPORT), NAMED(MSG_TYPE_SDP_BARO_REQ),
    NAMED(MSG_TYPE_SDP_SLIM_STATUS_RESP), NAMED(MSG_TYPE_SDP_SLIM_INJECT_SENSOR_DATA_IND),
    NAMED(MSG_TYPE_SDP_SLIM_INJECT_SERVICE_STATUS_EVENT_IND), NAMED(MSG_TYPE_SDP_PEDO_REQ),
    NAMED(MSG_TYPE_SDP_SLIM_INJECT_PEDOMETER_DATA_IND),
};
const zamto_name_val_s_type kModules[] = {
    NAMED(ZAMTO_MODULE_IMC),  NAMED(ZAMTO_MODULE_IPE),   NAMED(ZAMTO_MODULE_IWMM),
    NAMED(ZAMTO_MODULE_IGSN), NAMED(ZAMTO_MODULE_IGSD),  NAMED(ZAMTO_MODULE_IWSS),
    NAMED(ZAMTO_MODULE_ULP),  NAMED(ZAMTO_MODULE_MSAPM), NAMED(ZAMTO_MODULE_SDP),
    NAMED(ZAMTO_MODULE_SLIMCW)};
#undef NAMED

// Short tables are scanned, long ones halved (whatever their order), exactly so.
std::string reference_name(const zamto_name_val_s_type *table, uint32 count, int32 val) {
  if (count < 32) {
    for (uint32 i = 0; i < count; ++i)
      if (table[i].val == val) return table[i].name;
    return "UNKNOWN";
  }
  int64_t low = 0, high = static_cast<int64_t>(count) - 1;
  while (low <= high) {
    const int64_t middle = (low + high) / 2;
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

void fuzz_names(FuzzedDataProvider &in) {
  const int32 val = in.ConsumeIntegral<int32>();
  require(reference_name(kMsgTypes, 74, val) == zamto_get_msg_name(val), "message-type name");
  require(reference_name(kModules, 10, val) == zamto_get_module_name(static_cast<uint32>(val)),
          "module name");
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
