// The record before start-up, its built-in values after it, and its layout.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "conf_test_util.h"
#include "log_capture.h"
#include "zamto_os_api.h"

namespace {

// Tells expect_default how to read a field's bytes and what to compare them with. A kZeroBlock has
// no value of its own: each of its bytes must be 0.
enum class Kind { kInt32, kUint16, kFloat, kString, kZeroBlock };

// One row of the table below. Either number or text carries the expected default, chosen by kind;
// the unused one is 0 or nullptr and must not be read.
struct Field {
  const char *name;
  size_t offset;
  size_t size;
  Kind kind;
  long number;       // kInt32, kUint16
  const char *text;  // kFloat: the decimal the default is nearest to; kString: the text
};

// Offset and size come from the struct itself, so a row cannot disagree with the record by a
// typing slip, and a field that is renamed or removed stops the build here. The fixed widths are
// checked apart, in FieldWidthsAreTheInterfaceWidths.
#define FIELD(name, kind, number, text) \
  {#name, offsetof(zamto_conf_s_type, name), sizeof(zamto_conf.name), kind, number, text}
#define INT(name, value) FIELD(name, Kind::kInt32, value, nullptr)
#define U16(name, value) FIELD(name, Kind::kUint16, value, nullptr)
// The decimal is kept as text, not as a double: FLT(IPEPF_RSSI_THRESHOLD, -120.0) stores "-120.0".
// strtof then rounds it to a float in one step when the field is checked.
#define FLT(name, decimal) FIELD(name, Kind::kFloat, 0, #decimal)
#define STR(name, value) FIELD(name, Kind::kString, 0, value)
#define ZERO(name) FIELD(name, Kind::kZeroBlock, 0, nullptr)

// Every field in record order with the value it holds after start-up without a file.
const std::vector<Field> kFields = {
    INT(DEBUG_LEVEL, 2),
    STR(VELDA_SERVER_URL, ""),
    STR(RAS_SERVER_URL, ""),
    INT(TLS_ENABLED, 1),
    INT(IPEPF_NUM_PARTICLES, 300),
    FLT(IPEPF_MAX_SPEED_MPS, 3.6576),
    FLT(IPEPF_ACC_MPSS, 0.1524),
    FLT(IPEPF_FRESH_PARTICLE_FRACTION, 0.04),
    FLT(IPEPF_FRESH_PARTICLE_RADIUS_NODES, 25.0),
    INT(IPEPF_MAX_PROPAGATE_TIME_SECS, 30),
    INT(IPEPF_RANDOMIZER_SEED_CONFIG, -1),
    STR(PIPE_NAME_PREFIX, "/data/vendor/location/zamto/zamto_pipe_"),
    U16(FORMAT_MAJOR_VERSION, 1),
    U16(FORMAT_MINOR_VERSION, 1),
    INT(MAX_NUM_LCI, 100),
    STR(TEMP_FILES_DIR_PATH, "/data/vendor/location/zamto/"),
    STR(IGS_DB_PATH, "/data/vendor/location/zamto/igsd-db.sqlite"),
    INT(IGS_MAINTENANCE_FREQUENCY, 86400),
    INT(IGS_TEST_MODE_ENABLED, 0),
    INT(IGS_OFFLINE_MODE_ENABLED, 0),
    INT(IGS_MAX_DB_STORAGE, 5242880),
    INT(MAX_HEARTBEAT_INTERVAL, 5),
    INT(HEARTBEAT_INTERVAL, 1),
    INT(IWSS_LIVE_RTS_CTS, 1),
    INT(IWSS_LIVE_PASSIVE_SCAN, 1),
    INT(IWSS_RTS_CTS_NUM_MEAS, 5),
    INT(IWSS_RSSI_OFFSET, 0),
    INT(IWSS_RTT_OFFSET, 16228),
    INT(IWSS_RTT_MOBILE_OFFSET, 0),
    INT(IWSS_RTT_MOBILE_OFFSET_UNC, 1000),
    INT(IPEPF_TCF_UNC_THRESHOLD, 50),
    INT(IPEPF_PERFORM_MEAS_AVG_IN_DB, 0),
    INT(UNKEYED_INT_1, 0),
    STR(SSID_PWD, ""),
    ZERO(UNKEYED_BLOCK),
    INT(IWMM_FORCE_PASSIVE_SCAN_ONLY, 0),
    INT(PASSIVE_ACTIVE_DUTY_CYCLE, 0),
    INT(IWMM_PASSIVE_SCAN_PERIOD_HI_AP_DENSITY, 10),
    INT(IWMM_PASSIVE_SCAN_PERIOD_LO_AP_DENSITY, 10),
    FLT(RSSI_PREFILTER_WEIGHT, 0.75),
    FLT(RTT_PREFILTER_WEIGHT, 0.75),
    INT(RSSI_PREFILTER_AP_LOST_LIMIT, 3),
    INT(RTT_PREFILTER_AP_LOST_LIMIT, 0),
    INT(MEAS_TIME_FILTER, 2),
    INT(USE_IWPRIV_FOR_PASSIVE_SCAN, 1),
    INT(ZAMTO_DEBUG_MODE, 1),
    INT(LCI_SELECTION_PASSIVE_SCAN_COUNT, 1),
    INT(LCI_RESELECTION_CONFIRMATION_COUNT, 2),
    INT(LCI_SELECTION_METHOD, 2),
    INT(LCI_SELECTION_NUM_APS_DIFF_THRESHOLD, 4),
    INT(LCI_SELECTION_MEDIUM_RSSI_DIFF_THRESHOLD, 10),
    INT(LCI_SELECTION_MEDIUM_RSSI_NUM_AP_THRESHOLD, 3),
    INT(LCI_SELECTION_MAX_SUM_RSSI_DIFF_THRESHOLD, 30),
    INT(LCI_SELECTIION_MAX_SUM_RSSI_COUNT, 6),
    INT(LCI_SELECTION_MAX_RSSI_DIFF_THRESHOLD, 10),
    INT(LCI_LOOKUP_TIMEOUT, 15),
    INT(VENUE_STATUS_REQ_TIMEOUT, 60),
    INT(USER_LCI_SELECTION_NO_MEAS_USED_THRESHOLD, 10),
    INT(USER_LCI_SELECTION_SELECTABLE_LCI_NO_MEAS_THRESHOLD, 30),
    FLT(LCI_SELECTION_FOM_DIFF_THRESHOLD, 0.4),
    FLT(LCI_SELECTION_CDM_FOM_DIFF_THRESHOLD, 0.4),
    INT(LCI_SELECTION_MAX_FOM_PERIOD, 60),
    INT(LCI_SELECTION_MAX_CDM_FOM_PERIOD, 60),
    INT(IWMM_MAX_RTS_CTS_NUM, 16),
    INT(RTS_CTS_AFTER_EVERY_PASSIVE_SCAN_ENABLED, 1),
    INT(RTS_CTS_AFTER_ZERO_AP_IN_PASSIVE_SCAN_ENABLED, 1),
    INT(IPEPF_IN_OUT_DETECTION_ENABLED, 1),
    FLT(IPEPF_RSSI_THRESHOLD, -120.0),
    FLT(IPEPF_HEPE_THRESHOLD, 24.38),
    FLT(IPEPF_ALPHA_THRESHOLD, 0.61),
    FLT(IPEPF_SF_HEPE_THRESHOLD, 24.38),
    INT(DEAD_RECKONING_ENABLED, 1),
    INT(UNKEYED_INT_2, 1),
    INT(ENTER_PASSIVE_SCAN_ONLY_THRESH_NUM_AP, 1),
    INT(IPEPF_RXGAIN_ESTIMATION_ENABLED, 1),
    INT(IPEPF_TCF_ESTIMATION_ENABLED, 1),
    INT(IPEPF_RXGAIN_ESTIMATION_ALL_IN_ONE, 1),
    FLT(IPEPF_RXGAIN_FILTERING_MIN_BETA, 0.2),
    FLT(IPEPF_TCF_FILTERING_MIN_BETA, 0.2),
    INT(IPEPF_INITIALIZE_RXGAIN_MODE, 0),
    INT(IPEPF_INITIALIZE_TCF_MODE, 0),
    INT(IPEPF_MEASUREMENT_MODE, 3),
    INT(IPEPF_RTT_OUTLIER_DETECTION_ENABLED, 1),
    INT(IPEPF_RSSI_THRESHOLD_FOR_RTT, -150),
    FLT(IPEPF_HORIZON_TILE_SIZE, 100.0),
    INT(IPEPF_HEATMAP_APRIORI_VERSION, 2),
    INT(IPEPF_NUMBER_OF_GAUSSIAN_COMPONENTS, 2),
    FLT(IPEPF_GAUSSIAN_COMPONENT_MEAN_1, 0.5),
    FLT(IPEPF_GAUSSIAN_COMPONENT_STD_1, 5.91),
    FLT(IPEPF_GAUSSIAN_COMPONENT_PROB_1, 0.502),
    FLT(IPEPF_GAUSSIAN_COMPONENT_MEAN_2, 7.0),
    FLT(IPEPF_GAUSSIAN_COMPONENT_STD_2, 10.0),
    FLT(IPEPF_GAUSSIAN_COMPONENT_PROB_2, 0.498),
    FLT(IPEPF_RANGE_MINMAX_THR, 100.0),
    FLT(IPEPF_RANGE_STD_THR, 20.0),
    INT(IPE_ENABLE_BINARY_LOGGING, 0),
    FLT(IPEPF_DEFAULT_RSSI_STDEV_DB, 7.0),
    INT(IPEPF_MAX_RXGAIN_DB, 20),
    INT(IPEPF_MIN_NUM_AP_FOR_RXGAIN, 1),
    INT(IPEPF_MIN_NUM_AP_FIRST_FIX, 3),
    INT(IPEPF_PF_SS_MODE_FALLBACK_ENABLED, 1),
    INT(BARO_ASSISTED_LCI_SELECTION_ENABLED, 1),
    INT(ZAMTO_BARO_BATCHES_PER_SECOND, 1),
    INT(ZAMTO_BARO_SAMPLES_PER_BATCH, 10),
    INT(ZAMTO_USE_ASYNC_SCAN_RESULTS, 0),
    INT(IGS_SERVER_TIMEOUT_NUM_RETRIES, 3),
    INT(AD_DOWNLOAD_TIMEOUT, 30),
    INT(DATA_CONNECTION_TIMEOUT, 10),
    INT(APLIST_DOWNLOAD_TIMEOUT, 20),
    INT(GENERAL_DOWNLOAD_TIMEOUT, 30),
    INT(IGS_APLIST_DOWNLOAD_ALL, 0),
    INT(PEDOMETER_ASSISTED_PF_ENABLED, 0),
    INT(PF_STATIC_TIME_THRESHOLD_MSEC, 2000),
    FLT(PF_STATIC_PEDO_STEP_PROB_THRESHOLD, 0.2),
    FLT(PF_STATIC_WIFI_MOTION_THRESHOLD_M, 9.144),
    FLT(PF_STATIC_FRESH_PARTICLES_RATIO, 0.2),
    INT(PF_STATIC_AP_LOCKDOWN_DELAY_MSEC, 10000),
    INT(PF_STATIC_NO_MOTION_TIME_THRESHOLD_MSEC, 15000),
    FLT(PF_STATIC_NO_MOTION_THRESHOLD_M, 6.096),
};

// Reading any object through unsigned char is allowed by the language, so one function can reach
// fields of every type by their offset.
const unsigned char *record_bytes() { return reinterpret_cast<const unsigned char *>(&zamto_conf); }

// Compares one field of the live record with its row. Only EXPECT checks are used, so a wrong
// field is reported under its name and the callers' loops go on to the next.
void expect_default(const Field &field) {
  SCOPED_TRACE(field.name);
  const unsigned char *at = record_bytes() + field.offset;
  switch (field.kind) {
    case Kind::kInt32: {
      int32 value;
      // The bytes are copied out, so the read needs neither an aligned offset nor a cast to int32
      // *. The other number kinds do the same.
      memcpy(&value, at, sizeof(value));
      EXPECT_EQ(value, field.number);
      break;
    }
    case Kind::kUint16: {
      uint16 value;
      memcpy(&value, at, sizeof(value));
      EXPECT_EQ(value, field.number);
      break;
    }
    case Kind::kFloat: {
      float value;
      memcpy(&value, at, sizeof(value));
      // strtof rounds the decimal to the nearest float: the two must agree bit for bit.
      const float nearest = strtof(field.text, nullptr);
      // Comparing bytes is stricter than ==, which would take -0.0 for 0.0.
      EXPECT_EQ(memcmp(&value, &nearest, sizeof(value)), 0) << value << " != " << nearest;
      break;
    }
    case Kind::kString: {
      const char *text = reinterpret_cast<const char *>(at);
      EXPECT_STREQ(text, field.text);
      // Nothing but NULs after the text: the record was cleared before the copy.
      const size_t length = strlen(field.text);
      // Starts at the terminator itself. TEMP_FILES_DIR_PATH, for example, has 28 characters, so
      // bytes 28 to 63 of its 64 must be 0.
      for (size_t i = length; i < field.size; ++i) EXPECT_EQ(at[i], 0) << "byte " << i;
      break;
    }
    case Kind::kZeroBlock:
      for (size_t i = 0; i < field.size; ++i) EXPECT_EQ(at[i], 0) << "byte " << i;
      break;
  }
}

// Holds only while nothing in this process has called zamto_conf_init or written to the record,
// which is one global for all tests. ASSERT ends the test at the first byte that is not 0 instead
// of reporting each one.
TEST(ConfDefaults, RecordIsZeroAndSilentBeforeInit) {
  zamto_test::LogCapture log;
  for (size_t i = 0; i < sizeof(zamto_conf); ++i) ASSERT_EQ(record_bytes()[i], 0) << i;
  EXPECT_TRUE(log.lines().empty());
}

// A file that cannot be opened is no failure of start-up: the call still returns 0 and the record
// holds the built-in values.
TEST(ConfDefaults, EveryFieldHasItsDefaultWithoutAFile) {
  zamto_test::set_conf_path(zamto_conf_test::kMissingPath);
  EXPECT_EQ(zamto_conf_init(), 0);
  for (const Field &field : kFields) expect_default(field);
}

// Makes the record dirty in two ways, then starts again without a file. Were the second start to
// build on the old record, the 0, "secret" and 3 from the first file would still be there.
TEST(ConfDefaults, SecondInitStartsAgainFromTheDefaults) {
  zamto_test::TempDir dir;
  zamto_conf_test::init_with(dir, "TLS_ENABLED=0\nSSID_PWD=secret\nDEBUG_LEVEL=3\n");
  ASSERT_EQ(zamto_conf.TLS_ENABLED, 0);
  // These two areas have no key, so no file can change them and the test writes them directly.
  // Only a start that resets the whole record, not just the keyed fields, brings them back to 0.
  memset(zamto_conf.UNKEYED_BLOCK, 0xAB, sizeof(zamto_conf.UNKEYED_BLOCK));
  zamto_conf.UNKEYED_INT_1 = 7;
  // The path lies in the test's directory but nothing is written there, so no setting can hide a
  // field that was not reset.
  zamto_test::set_conf_path(dir.file("absent.conf"));
  EXPECT_EQ(zamto_conf_init(), 0);
  for (const Field &field : kFields) expect_default(field);
}

// Walks the table with next as the end of the field before: DEBUG_LEVEL takes bytes 0 to 3,
// VELDA_SERVER_URL starts at 4, RAS_SERVER_URL at 68, TLS_ENABLED at 132. The rows must therefore
// stand in record order; a missing row shows up as a gap at the row after it.
TEST(ConfLayout, FieldsFollowEachOtherWithoutPadding) {
  size_t next = 0;
  for (const Field &field : kFields) {
    EXPECT_EQ(field.offset, next) << field.name;
    next = field.offset + field.size;
  }
  // Catches what the loop cannot see: padding at the end of the record, or a last field that has
  // no row.
  EXPECT_EQ(sizeof(zamto_conf_s_type), next);
  EXPECT_EQ(kFields.size(), 119u);  // 116 keyed fields and the three unkeyed areas
}

// The table takes its sizes from sizeof, so they prove nothing by themselves; here they meet fixed
// numbers. Together with the check for padding this pins the offset of every field, and changing a
// type breaks one of the two tests.
TEST(ConfLayout, FieldWidthsAreTheInterfaceWidths) {
  for (const Field &field : kFields) {
    SCOPED_TRACE(field.name);
    switch (field.kind) {
      case Kind::kInt32:
      case Kind::kFloat:
        EXPECT_EQ(field.size, 4u);
        break;
      case Kind::kUint16:
        EXPECT_EQ(field.size, 2u);
        break;
      case Kind::kString:
        // Room for 63 characters and the closing NUL.
        EXPECT_EQ(field.size, 64u);
        break;
      case Kind::kZeroBlock:
        EXPECT_EQ(field.size, 220u);
        break;
    }
  }
}

}  // namespace
