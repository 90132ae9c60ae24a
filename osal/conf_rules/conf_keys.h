// conf_keys.h - the configuration keys in record order: kind, key (= field name) and built-in
// value, and the settings held to a range. The rules component builds its key table, defaults
// and range limits from these lists, so a key exists in one place only; nothing outside the
// component's own sources includes this file.
//
// Kinds: INT (int32, or the 16-bit version fields: the reader stores the low bits that fit),
// FLOAT (single precision; the literals round to the nearest float) and STRING (64 bytes).
// The unkeyed areas of the record are not listed; no key sets them.
#ifndef ZAMTO_CONF_RULES_KEYS_H
#define ZAMTO_CONF_RULES_KEYS_H

// Expands the macro passed as X once for each entry, so one list yields the key table, the
// defaults and the compile-time checks on the record's size and key count. A new key therefore
// needs a record field of the same name and a matching kKeyCount, and a STRING default must fit
// its field with its terminator. The defaults are assigned in list order, which is why DEBUG_LEVEL
// stays first. The second list must name only four-byte INT fields, because apply_range_limits
// copies an int32 at each offset. Inside either list only block comments work, since a line
// comment would swallow the continued lines.
#define ZAMTO_CONF_KEYS(X)                                              \
  X(INT, DEBUG_LEVEL, 2)                                                \
  X(STRING, VELDA_SERVER_URL, "")                                       \
  X(STRING, RAS_SERVER_URL, "")                                         \
  X(INT, TLS_ENABLED, 1)                                                \
  X(INT, IPEPF_NUM_PARTICLES, 300)                                      \
  X(FLOAT, IPEPF_MAX_SPEED_MPS, 3.6576f)                                \
  X(FLOAT, IPEPF_ACC_MPSS, 0.1524f)                                     \
  X(FLOAT, IPEPF_FRESH_PARTICLE_FRACTION, 0.04f)                        \
  X(FLOAT, IPEPF_FRESH_PARTICLE_RADIUS_NODES, 25.0f)                    \
  X(INT, IPEPF_MAX_PROPAGATE_TIME_SECS, 30)                             \
  X(INT, IPEPF_RANDOMIZER_SEED_CONFIG, -1)                              \
  X(STRING, PIPE_NAME_PREFIX, "") /* the platform's prefix, see set_defaults */ \
  X(INT, FORMAT_MAJOR_VERSION, 1)                                       \
  X(INT, FORMAT_MINOR_VERSION, 1)                                       \
  X(INT, MAX_NUM_LCI, 100)                                              \
  X(STRING, TEMP_FILES_DIR_PATH, "/data/vendor/location/zamto/")        \
  X(STRING, IGS_DB_PATH, "/data/vendor/location/zamto/igsd-db.sqlite")  \
  X(INT, IGS_MAINTENANCE_FREQUENCY, 86400)                              \
  X(INT, IGS_TEST_MODE_ENABLED, 0)                                      \
  X(INT, IGS_OFFLINE_MODE_ENABLED, 0)                                   \
  X(INT, IGS_MAX_DB_STORAGE, 5 * 1024 * 1024)                           \
  X(INT, MAX_HEARTBEAT_INTERVAL, 5)                                     \
  X(INT, HEARTBEAT_INTERVAL, 1)                                         \
  X(INT, IWSS_LIVE_RTS_CTS, 1)                                          \
  X(INT, IWSS_LIVE_PASSIVE_SCAN, 1)                                     \
  X(INT, IWSS_RTS_CTS_NUM_MEAS, 5)                                      \
  X(INT, IWSS_RSSI_OFFSET, 0)                                           \
  X(INT, IWSS_RTT_OFFSET, 16228)                                        \
  X(INT, IWSS_RTT_MOBILE_OFFSET, 0)                                     \
  X(INT, IWSS_RTT_MOBILE_OFFSET_UNC, 1000)                              \
  X(INT, IPEPF_TCF_UNC_THRESHOLD, 50)                                   \
  X(INT, IPEPF_PERFORM_MEAS_AVG_IN_DB, 0)                               \
  X(STRING, SSID_PWD, "")                                               \
  X(INT, IWMM_FORCE_PASSIVE_SCAN_ONLY, 0)                               \
  X(INT, PASSIVE_ACTIVE_DUTY_CYCLE, 0)                                  \
  X(INT, IWMM_PASSIVE_SCAN_PERIOD_HI_AP_DENSITY, 10)                    \
  X(INT, IWMM_PASSIVE_SCAN_PERIOD_LO_AP_DENSITY, 10)                    \
  X(FLOAT, RSSI_PREFILTER_WEIGHT, 0.75f)                                \
  X(FLOAT, RTT_PREFILTER_WEIGHT, 0.75f)                                 \
  X(INT, RSSI_PREFILTER_AP_LOST_LIMIT, 3)                               \
  X(INT, RTT_PREFILTER_AP_LOST_LIMIT, 0)                                \
  X(INT, MEAS_TIME_FILTER, 2)                                           \
  X(INT, USE_IWPRIV_FOR_PASSIVE_SCAN, 1)                                \
  X(INT, ZAMTO_DEBUG_MODE, 1)                                           \
  X(INT, LCI_SELECTION_PASSIVE_SCAN_COUNT, 1)                           \
  X(INT, LCI_RESELECTION_CONFIRMATION_COUNT, 2)                         \
  X(INT, LCI_SELECTION_METHOD, 2)                                       \
  X(INT, LCI_SELECTION_NUM_APS_DIFF_THRESHOLD, 4)                       \
  X(INT, LCI_SELECTION_MEDIUM_RSSI_DIFF_THRESHOLD, 10)                  \
  X(INT, LCI_SELECTION_MEDIUM_RSSI_NUM_AP_THRESHOLD, 3)                 \
  X(INT, LCI_SELECTION_MAX_SUM_RSSI_DIFF_THRESHOLD, 30)                 \
  X(INT, LCI_SELECTIION_MAX_SUM_RSSI_COUNT, 6)                          \
  X(INT, LCI_SELECTION_MAX_RSSI_DIFF_THRESHOLD, 10)                     \
  X(INT, LCI_LOOKUP_TIMEOUT, 15)                                        \
  X(INT, VENUE_STATUS_REQ_TIMEOUT, 60)                                  \
  X(INT, USER_LCI_SELECTION_NO_MEAS_USED_THRESHOLD, 10)                 \
  X(INT, USER_LCI_SELECTION_SELECTABLE_LCI_NO_MEAS_THRESHOLD, 30)       \
  X(FLOAT, LCI_SELECTION_FOM_DIFF_THRESHOLD, 0.4f)                      \
  X(FLOAT, LCI_SELECTION_CDM_FOM_DIFF_THRESHOLD, 0.4f)                  \
  X(INT, LCI_SELECTION_MAX_FOM_PERIOD, 60)                              \
  X(INT, LCI_SELECTION_MAX_CDM_FOM_PERIOD, 60)                          \
  X(INT, IWMM_MAX_RTS_CTS_NUM, 16)                                      \
  X(INT, RTS_CTS_AFTER_EVERY_PASSIVE_SCAN_ENABLED, 1)                   \
  X(INT, RTS_CTS_AFTER_ZERO_AP_IN_PASSIVE_SCAN_ENABLED, 1)              \
  X(INT, IPEPF_IN_OUT_DETECTION_ENABLED, 1)                             \
  X(FLOAT, IPEPF_RSSI_THRESHOLD, -120.0f)                               \
  X(FLOAT, IPEPF_HEPE_THRESHOLD, 24.38f)                                \
  X(FLOAT, IPEPF_ALPHA_THRESHOLD, 0.61f)                                \
  X(FLOAT, IPEPF_SF_HEPE_THRESHOLD, 24.38f)                             \
  X(INT, DEAD_RECKONING_ENABLED, 1)                                     \
  X(INT, ENTER_PASSIVE_SCAN_ONLY_THRESH_NUM_AP, 1)                      \
  X(INT, IPEPF_RXGAIN_ESTIMATION_ENABLED, 1)                            \
  X(INT, IPEPF_TCF_ESTIMATION_ENABLED, 1)                               \
  X(INT, IPEPF_RXGAIN_ESTIMATION_ALL_IN_ONE, 1)                         \
  X(FLOAT, IPEPF_RXGAIN_FILTERING_MIN_BETA, 0.2f)                       \
  X(FLOAT, IPEPF_TCF_FILTERING_MIN_BETA, 0.2f)                          \
  X(INT, IPEPF_INITIALIZE_RXGAIN_MODE, 0)                               \
  X(INT, IPEPF_INITIALIZE_TCF_MODE, 0)                                  \
  X(INT, IPEPF_MEASUREMENT_MODE, 3)                                     \
  X(INT, IPEPF_RTT_OUTLIER_DETECTION_ENABLED, 1)                        \
  X(INT, IPEPF_RSSI_THRESHOLD_FOR_RTT, -150)                            \
  X(FLOAT, IPEPF_HORIZON_TILE_SIZE, 100.0f)                             \
  X(INT, IPEPF_HEATMAP_APRIORI_VERSION, 2)                              \
  X(INT, IPEPF_NUMBER_OF_GAUSSIAN_COMPONENTS, 2)                        \
  X(FLOAT, IPEPF_GAUSSIAN_COMPONENT_MEAN_1, 0.5f)                       \
  X(FLOAT, IPEPF_GAUSSIAN_COMPONENT_STD_1, 5.91f)                       \
  X(FLOAT, IPEPF_GAUSSIAN_COMPONENT_PROB_1, 0.502f)                     \
  X(FLOAT, IPEPF_GAUSSIAN_COMPONENT_MEAN_2, 7.0f)                       \
  X(FLOAT, IPEPF_GAUSSIAN_COMPONENT_STD_2, 10.0f)                       \
  X(FLOAT, IPEPF_GAUSSIAN_COMPONENT_PROB_2, 0.498f)                     \
  X(FLOAT, IPEPF_RANGE_MINMAX_THR, 100.0f)                              \
  X(FLOAT, IPEPF_RANGE_STD_THR, 20.0f)                                  \
  X(INT, IPE_ENABLE_BINARY_LOGGING, 0)                                  \
  X(FLOAT, IPEPF_DEFAULT_RSSI_STDEV_DB, 7.0f)                           \
  X(INT, IPEPF_MAX_RXGAIN_DB, 20)                                       \
  X(INT, IPEPF_MIN_NUM_AP_FOR_RXGAIN, 1)                                \
  X(INT, IPEPF_MIN_NUM_AP_FIRST_FIX, 3)                                 \
  X(INT, IPEPF_PF_SS_MODE_FALLBACK_ENABLED, 1)                          \
  X(INT, BARO_ASSISTED_LCI_SELECTION_ENABLED, 1)                        \
  X(INT, ZAMTO_BARO_BATCHES_PER_SECOND, 1)                              \
  X(INT, ZAMTO_BARO_SAMPLES_PER_BATCH, 10)                              \
  X(INT, ZAMTO_USE_ASYNC_SCAN_RESULTS, 0)                               \
  X(INT, IGS_SERVER_TIMEOUT_NUM_RETRIES, 3)                             \
  X(INT, AD_DOWNLOAD_TIMEOUT, 30)                                       \
  X(INT, DATA_CONNECTION_TIMEOUT, 10)                                   \
  X(INT, APLIST_DOWNLOAD_TIMEOUT, 20)                                   \
  X(INT, GENERAL_DOWNLOAD_TIMEOUT, 30)                                  \
  X(INT, IGS_APLIST_DOWNLOAD_ALL, 0)                                    \
  X(INT, PEDOMETER_ASSISTED_PF_ENABLED, 0)                              \
  X(INT, PF_STATIC_TIME_THRESHOLD_MSEC, 2000)                           \
  X(FLOAT, PF_STATIC_PEDO_STEP_PROB_THRESHOLD, 0.2f)                    \
  X(FLOAT, PF_STATIC_WIFI_MOTION_THRESHOLD_M, 9.144f)                   \
  X(FLOAT, PF_STATIC_FRESH_PARTICLES_RATIO, 0.2f)                       \
  X(INT, PF_STATIC_AP_LOCKDOWN_DELAY_MSEC, 10000)                       \
  X(INT, PF_STATIC_NO_MOTION_TIME_THRESHOLD_MSEC, 15000)                \
  X(FLOAT, PF_STATIC_NO_MOTION_THRESHOLD_M, 6.096f)

// Settings held to a range after the file is read, in the order the limits apply:
// X(field, least, greatest).
#define ZAMTO_CONF_RANGES(X)                  \
  X(IGS_SERVER_TIMEOUT_NUM_RETRIES, 0, 3)     \
  X(AD_DOWNLOAD_TIMEOUT, 10, 120)             \
  X(DATA_CONNECTION_TIMEOUT, 5, 120)          \
  X(APLIST_DOWNLOAD_TIMEOUT, 10, 60)          \
  X(GENERAL_DOWNLOAD_TIMEOUT, 10, 120)

#endif  // ZAMTO_CONF_RULES_KEYS_H
