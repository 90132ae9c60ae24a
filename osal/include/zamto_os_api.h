/*
 * zamto_os_api.h - the operating-system abstraction layer of the indoor-positioning service.
 *
 * Every module of the service links libzamto_os_api.so and reads the exported records below
 * directly, so their field order and widths are ABI: change them only with every module.
 *
 * On 32-bit platforms the width of time_t (32 bits on Android, 64 with glibc's _TIME_BITS=64)
 * changes one record: zamto_timer_s_type, whose struct timespec expiry grows from 8 to 16
 * bytes (and with it the struct timespec that zamto_abs_timer_start reads), so the library and
 * its modules must be built with the same time_t. No other record holds a time_t; records
 * with pointers, pthread types or uintptr_t differ between 32- and 64-bit ABIs as usual.
 *
 * Conventions: 0 is success; 22 (EINVAL) names an unknown queue, a null record or a free
 * entry; -1 is a failed platform call; a null pointer is a failed allocation or receive.
 * Call zamto_common_init() once per process before anything else.
 */
#ifndef ZAMTO_OS_API_H
#define ZAMTO_OS_API_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZAMTO_API __attribute__((visibility("default")))
#else
#define ZAMTO_API
#endif

/* ---- Integer names (a module that already has them keeps its own) ---- */
#ifndef ZAMTO_HAVE_INT_NAMES
#define ZAMTO_HAVE_INT_NAMES
#ifndef uint8
typedef uint8_t uint8;
#endif
#ifndef int8
typedef int8_t int8;
#endif
#ifndef uint16
typedef uint16_t uint16;
#endif
#ifndef int16
typedef int16_t int16;
#endif
#ifndef uint32
typedef uint32_t uint32;
#endif
#ifndef int32
typedef int32_t int32;
#endif
#ifndef uint64
typedef uint64_t uint64;
#endif
#ifndef int64
typedef int64_t int64;
#endif
#endif

/* ---- Capacities and sizes ---- */
#define ZAMTO_THREAD_TABLE_SIZE    20
#define ZAMTO_THREAD_NAME_LEN      24
#define ZAMTO_MEM_TABLE_SIZE       1000
#define ZAMTO_MSG_QUEUE_COUNT      10
#define ZAMTO_MSG_HDR_SIZE         32
#define ZAMTO_MSG_MAX_SIZE         4096
#define ZAMTO_MSG_MAX_PAYLOAD_SIZE 4056
#define ZAMTO_CONF_STR_LEN         64
#define POS_HDR_SZ                 6

/* ---- Module identifiers; each is also the id of the module's queue ---- */
enum {
    ZAMTO_MODULE_IMC    = 0x001,
    ZAMTO_MODULE_IPE    = 0x002,
    ZAMTO_MODULE_IWMM   = 0x004,
    ZAMTO_MODULE_IGSN   = 0x008,
    ZAMTO_MODULE_IGSD   = 0x010,
    ZAMTO_MODULE_IWSS   = 0x020,
    ZAMTO_MODULE_ULP    = 0x040,
    ZAMTO_MODULE_MSAPM  = 0x080,
    ZAMTO_MODULE_SDP    = 0x100,
    ZAMTO_MODULE_SLIMCW = 0x200
};

/* ---- Message types, one block of a hundred per receiving module ---- */
enum {
    MSG_TYPE_IGSD_LCI_LOOKUP_REQ = 1,
    MSG_TYPE_IGSD_LCI_LOOKUP_MS_REQ = 2,
    MSG_TYPE_IGSD_LCI_ASSIST_DATA_DOWNLOAD_REQ = 3,
    MSG_TYPE_IGSD_GET_CANDIDATE_LCI_RES = 4,
    MSG_TYPE_IGSD_GET_ASSISTANCE_DATA_RES = 6,
    MSG_TYPE_IGSD_GET_AP_LIST_RES = 7,
    MSG_TYPE_IGSD_GET_LCI_INFO_RES = 8,
    MSG_TYPE_IGSD_GET_CANDIDATE_LCI_MS_RES = 9,
    MSG_TYPE_IGSD_DATABASE_RESET_REQ = 10,
    MSG_TYPE_IGSD_MAINTENANCE = 11,
    MSG_TYPE_IGSD_FINISH = 12,
    MSG_TYPE_IGSD_CANCEL = 13,
    MSG_TYPE_IGSN_GET_CANDIDATE_LCI_REQ = 100,
    MSG_TYPE_IGSN_GET_ASSISTANCE_DATA_REQ = 102,
    MSG_TYPE_IGSN_GET_AP_LIST_REQ = 103,
    MSG_TYPE_IGSN_GET_LCI_INFO_REQ = 104,
    MSG_TYPE_IGSN_GET_CANDIDATE_LCI_MS_REQ = 105,
    MSG_TYPE_IGSN_FINISH = 106,
    MSG_TYPE_IPE_RESET = 200,
    MSG_TYPE_IPE_INJECT_ASSISTANCE_DATA = 201,
    MSG_TYPE_IPE_RUN_PF = 202,
    MSG_TYPE_IPE_DEBUG_REQUEST = 203,
    MSG_TYPE_IPE_INJECT_LCI_INFO = 204,
    MSG_TYPE_IPE_INJECT_PEDO_STATUS = 205,
    MSG_TYPE_IPE_INJECT_PEDO_DATA = 206,
    MSG_TYPE_IMC_START_REQ = 301,
    MSG_TYPE_IMC_STOP_REQ = 302,
    MSG_TYPE_IMC_POS_RESP = 303,
    MSG_TYPE_IMC_WLAN_MEAS_RESP = 304,
    MSG_TYPE_IMC_LCI_LOOKUP_RESP = 305,
    MSG_TYPE_IMC_LCI_LOOKUP_MS_RESP = 306,
    MSG_TYPE_IMC_LCI_ASSIST_DATA_DOWNLOAD_RESP = 307,
    MSG_TYPE_IMC_COARSE_POS_RESP = 308,
    MSG_TYPE_IMC_HEARTBEAT_REQ = 309,
    MSG_TYPE_IMC_CANCEL_RESP = 310,
    MSG_TYPE_IMC_MSAP_UPDATE = 311,
    MSG_TYPE_IMC_DEBUG_REQUEST = 312,
    MSG_TYPE_IMC_DEBUG_INFO = 313,
    MSG_TYPE_IMC_SUB_LCI_ASSISTANCE_DATA_REQ = 314,
    MSG_TYPE_IMC_LCI_LOOKUP_TIMEOUT = 315,
    MSG_TYPE_IMC_RESTART_REQ = 316,
    MSG_TYPE_IMC_AP_STEERING_INFO = 317,
    MSG_TYPE_IMC_WLAN_CAPABILITIES_RESP = 318,
    MSG_TYPE_IMC_BARO_REPORT = 319,
    MSG_TYPE_IMC_BARO_STATUS = 320,
    MSG_TYPE_IMC_VENUE_STATUS_REQ = 321,
    MSG_TYPE_IMC_VENUE_STATUS_REQ_TIMEOUT = 322,
    MSG_TYPE_IWMM_SET_STRATEGY_DEADLINE_REQ = 401,
    MSG_TYPE_IWMM_IMMEDIATE_PASSIVE_SCAN_REQ = 402,
    MSG_TYPE_IWMM_LCI_AP_LIST = 403,
    MSG_TYPE_IWMM_RESET = 404,
    MSG_TYPE_IWSS_IWMM_PASSIVE_SCAN_MEAS = 405,
    MSG_TYPE_IWSS_IWMM_RTS_CTS_SCAN_MEAS = 406,
    MSG_TYPE_IWMM_IWMM_STRATEGY_DEADLINE_TIMER_EXP = 407,
    MSG_TYPE_IWMM_START = 408,
    MSG_TYPE_IWMM_AP_STEERING_INFO = 409,
    MSG_TYPE_IWMM_WLAN_CAPABILITIES_REQ = 410,
    MSG_TYPE_IWMM_WLAN_CAPABILITIES_RESP = 411,
    MSG_TYPE_IWMM_IWMM_ASYNC_DISC_SCAN_TIMER_EXP = 412,
    MSG_TYPE_IWMM_IWSS_REQ_PASSIVE_SCAN = 500,
    MSG_TYPE_IWMM_IWSS_REQ_RTS_CTS_SCAN = 501,
    MSG_TYPE_IWMM_IWSS_REQ_START = 502,
    MSG_TYPE_IWMM_IWSS_REQ_STOP = 503,
    MSG_TYPE_MSAPM_REQ = 800,
    MSG_TYPE_MSAPM_STOP = 801,
    MSG_TYPE_ULP_POS_REPORT = 1000,
    MSG_TYPE_ULP_COARSE_POS_REQ = 1001,
    MSG_TYPE_ULP_VENUE_REPORT = 1002,
    MSG_TYPE_SDP_BARO_REQ = 1100,
    MSG_TYPE_SDP_SLIM_STATUS_RESP = 1101,
    MSG_TYPE_SDP_SLIM_INJECT_SENSOR_DATA_IND = 1102,
    MSG_TYPE_SDP_SLIM_INJECT_SERVICE_STATUS_EVENT_IND = 1103,
    MSG_TYPE_SDP_PEDO_REQ = 1104,
    MSG_TYPE_SDP_SLIM_INJECT_PEDOMETER_DATA_IND = 1105
};

/* ---- Configuration type codes ---- */
#define ZAMTO_CONF_TYPE_INT    1
#define ZAMTO_CONF_TYPE_STRING 2
#define ZAMTO_CONF_TYPE_FLOAT  3

/* ---- Records ---- */

/* A message record: this 32-byte header, then msg_size - 32 bytes in the same block. */
typedef struct {
    uint32 msg_size;      /* whole record in bytes, header included */
    uint32 payload_size;
    uint32 msg_id;        /* numbered per sending process */
    uint32 src;
    uint32 dst;
    int32  msg_type;
    uint64 padding;       /* the watermark */
} zamto_msg_s_type;

/* A pending timer; its address is the timer handle. */
typedef struct zamto_timer_s {
    struct timespec        expiry;     /* CLOCK_MONOTONIC */
    uint32                 queue_id;
    zamto_msg_s_type      *msg;
    struct zamto_timer_s  *next;
} zamto_timer_s_type;

/* A thread-table entry; its address is the thread handle. */
typedef struct {
    uint8      in_use;
    pthread_t  thread_id;
    char       name[ZAMTO_THREAD_NAME_LEN];
    uint32     stack_size;
    uint8      detach_on_exit;
    uintptr_t  stack_limit;
    uintptr_t  stack_start;
    void      *owned_block;
} zamto_thread_s_type;

/* A memory-table entry: one live tracked block. */
typedef struct {
    void       *addr;
    const char *file;
    uint32      line;
    uint32      size;
    uint8       in_use;
} zamto_mem_entry_s_type;

/* The per-process OS state. Each area guards its region with its own mutex. */
typedef struct {
    pthread_mutex_t         thread_mutex;
    zamto_thread_s_type     thread_table[ZAMTO_THREAD_TABLE_SIZE];
    zamto_timer_s_type     *timer_list;
    pthread_mutex_t         timer_mutex;
    pthread_cond_t          timer_cond;
    pthread_t               timer_thread_id;
    uint8                   mem_tracking_off;
    pthread_mutex_t         mem_mutex;
    zamto_mem_entry_s_type  mem_table[ZAMTO_MEM_TABLE_SIZE];
    pthread_mutex_t         msg_queue_mutex;
    int32                   msg_queue_rd_fd[ZAMTO_MSG_QUEUE_COUNT];
    int32                   msg_queue_wr_fd[ZAMTO_MSG_QUEUE_COUNT];
} zamto_os_data_s_type;

extern ZAMTO_API zamto_os_data_s_type zamto_os_data;

/* The service's settings, one field per configuration key, in file-key order. Written only by
   zamto_conf_init() during start-up; read freely afterwards. */
typedef struct {
    int32   DEBUG_LEVEL;
    char    VELDA_SERVER_URL[ZAMTO_CONF_STR_LEN];
    char    RAS_SERVER_URL[ZAMTO_CONF_STR_LEN];
    int32   TLS_ENABLED;
    int32   IPEPF_NUM_PARTICLES;
    float   IPEPF_MAX_SPEED_MPS;
    float   IPEPF_ACC_MPSS;
    float   IPEPF_FRESH_PARTICLE_FRACTION;
    float   IPEPF_FRESH_PARTICLE_RADIUS_NODES;
    int32   IPEPF_MAX_PROPAGATE_TIME_SECS;
    int32   IPEPF_RANDOMIZER_SEED_CONFIG;
    char    PIPE_NAME_PREFIX[ZAMTO_CONF_STR_LEN];
    uint16  FORMAT_MAJOR_VERSION;
    uint16  FORMAT_MINOR_VERSION;
    int32   MAX_NUM_LCI;
    char    TEMP_FILES_DIR_PATH[ZAMTO_CONF_STR_LEN];
    char    IGS_DB_PATH[ZAMTO_CONF_STR_LEN];
    int32   IGS_MAINTENANCE_FREQUENCY;
    int32   IGS_TEST_MODE_ENABLED;
    int32   IGS_OFFLINE_MODE_ENABLED;
    int32   IGS_MAX_DB_STORAGE;
    int32   MAX_HEARTBEAT_INTERVAL;
    int32   HEARTBEAT_INTERVAL;
    int32   IWSS_LIVE_RTS_CTS;
    int32   IWSS_LIVE_PASSIVE_SCAN;
    int32   IWSS_RTS_CTS_NUM_MEAS;
    int32   IWSS_RSSI_OFFSET;
    int32   IWSS_RTT_OFFSET;
    int32   IWSS_RTT_MOBILE_OFFSET;
    int32   IWSS_RTT_MOBILE_OFFSET_UNC;
    int32   IPEPF_TCF_UNC_THRESHOLD;
    int32   IPEPF_PERFORM_MEAS_AVG_IN_DB;
    int32   UNKEYED_INT_1;
    char    SSID_PWD[ZAMTO_CONF_STR_LEN];
    uint8   UNKEYED_BLOCK[220];
    int32   IWMM_FORCE_PASSIVE_SCAN_ONLY;
    int32   PASSIVE_ACTIVE_DUTY_CYCLE;
    int32   IWMM_PASSIVE_SCAN_PERIOD_HI_AP_DENSITY;
    int32   IWMM_PASSIVE_SCAN_PERIOD_LO_AP_DENSITY;
    float   RSSI_PREFILTER_WEIGHT;
    float   RTT_PREFILTER_WEIGHT;
    int32   RSSI_PREFILTER_AP_LOST_LIMIT;
    int32   RTT_PREFILTER_AP_LOST_LIMIT;
    int32   MEAS_TIME_FILTER;
    int32   USE_IWPRIV_FOR_PASSIVE_SCAN;
    int32   ZAMTO_DEBUG_MODE;
    int32   LCI_SELECTION_PASSIVE_SCAN_COUNT;
    int32   LCI_RESELECTION_CONFIRMATION_COUNT;
    int32   LCI_SELECTION_METHOD;
    int32   LCI_SELECTION_NUM_APS_DIFF_THRESHOLD;
    int32   LCI_SELECTION_MEDIUM_RSSI_DIFF_THRESHOLD;
    int32   LCI_SELECTION_MEDIUM_RSSI_NUM_AP_THRESHOLD;
    int32   LCI_SELECTION_MAX_SUM_RSSI_DIFF_THRESHOLD;
    int32   LCI_SELECTIION_MAX_SUM_RSSI_COUNT;
    int32   LCI_SELECTION_MAX_RSSI_DIFF_THRESHOLD;
    int32   LCI_LOOKUP_TIMEOUT;
    int32   VENUE_STATUS_REQ_TIMEOUT;
    int32   USER_LCI_SELECTION_NO_MEAS_USED_THRESHOLD;
    int32   USER_LCI_SELECTION_SELECTABLE_LCI_NO_MEAS_THRESHOLD;
    float   LCI_SELECTION_FOM_DIFF_THRESHOLD;
    float   LCI_SELECTION_CDM_FOM_DIFF_THRESHOLD;
    int32   LCI_SELECTION_MAX_FOM_PERIOD;
    int32   LCI_SELECTION_MAX_CDM_FOM_PERIOD;
    int32   IWMM_MAX_RTS_CTS_NUM;
    int32   RTS_CTS_AFTER_EVERY_PASSIVE_SCAN_ENABLED;
    int32   RTS_CTS_AFTER_ZERO_AP_IN_PASSIVE_SCAN_ENABLED;
    int32   IPEPF_IN_OUT_DETECTION_ENABLED;
    float   IPEPF_RSSI_THRESHOLD;
    float   IPEPF_HEPE_THRESHOLD;
    float   IPEPF_ALPHA_THRESHOLD;
    float   IPEPF_SF_HEPE_THRESHOLD;
    int32   DEAD_RECKONING_ENABLED;
    int32   UNKEYED_INT_2;
    int32   ENTER_PASSIVE_SCAN_ONLY_THRESH_NUM_AP;
    int32   IPEPF_RXGAIN_ESTIMATION_ENABLED;
    int32   IPEPF_TCF_ESTIMATION_ENABLED;
    int32   IPEPF_RXGAIN_ESTIMATION_ALL_IN_ONE;
    float   IPEPF_RXGAIN_FILTERING_MIN_BETA;
    float   IPEPF_TCF_FILTERING_MIN_BETA;
    int32   IPEPF_INITIALIZE_RXGAIN_MODE;
    int32   IPEPF_INITIALIZE_TCF_MODE;
    int32   IPEPF_MEASUREMENT_MODE;
    int32   IPEPF_RTT_OUTLIER_DETECTION_ENABLED;
    int32   IPEPF_RSSI_THRESHOLD_FOR_RTT;
    float   IPEPF_HORIZON_TILE_SIZE;
    int32   IPEPF_HEATMAP_APRIORI_VERSION;
    int32   IPEPF_NUMBER_OF_GAUSSIAN_COMPONENTS;
    float   IPEPF_GAUSSIAN_COMPONENT_MEAN_1;
    float   IPEPF_GAUSSIAN_COMPONENT_STD_1;
    float   IPEPF_GAUSSIAN_COMPONENT_PROB_1;
    float   IPEPF_GAUSSIAN_COMPONENT_MEAN_2;
    float   IPEPF_GAUSSIAN_COMPONENT_STD_2;
    float   IPEPF_GAUSSIAN_COMPONENT_PROB_2;
    float   IPEPF_RANGE_MINMAX_THR;
    float   IPEPF_RANGE_STD_THR;
    int32   IPE_ENABLE_BINARY_LOGGING;
    float   IPEPF_DEFAULT_RSSI_STDEV_DB;
    int32   IPEPF_MAX_RXGAIN_DB;
    int32   IPEPF_MIN_NUM_AP_FOR_RXGAIN;
    int32   IPEPF_MIN_NUM_AP_FIRST_FIX;
    int32   IPEPF_PF_SS_MODE_FALLBACK_ENABLED;
    int32   BARO_ASSISTED_LCI_SELECTION_ENABLED;
    int32   ZAMTO_BARO_BATCHES_PER_SECOND;
    int32   ZAMTO_BARO_SAMPLES_PER_BATCH;
    int32   ZAMTO_USE_ASYNC_SCAN_RESULTS;
    int32   IGS_SERVER_TIMEOUT_NUM_RETRIES;
    int32   AD_DOWNLOAD_TIMEOUT;
    int32   DATA_CONNECTION_TIMEOUT;
    int32   APLIST_DOWNLOAD_TIMEOUT;
    int32   GENERAL_DOWNLOAD_TIMEOUT;
    int32   IGS_APLIST_DOWNLOAD_ALL;
    int32   PEDOMETER_ASSISTED_PF_ENABLED;
    int32   PF_STATIC_TIME_THRESHOLD_MSEC;
    float   PF_STATIC_PEDO_STEP_PROB_THRESHOLD;
    float   PF_STATIC_WIFI_MOTION_THRESHOLD_M;
    float   PF_STATIC_FRESH_PARTICLES_RATIO;
    int32   PF_STATIC_AP_LOCKDOWN_DELAY_MSEC;
    int32   PF_STATIC_NO_MOTION_TIME_THRESHOLD_MSEC;
    float   PF_STATIC_NO_MOTION_THRESHOLD_M;
} zamto_conf_s_type;

extern ZAMTO_API zamto_conf_s_type zamto_conf;

typedef struct { const char *name; int32 val; } zamto_name_val_s_type;
typedef struct { int32 count; char **ptr; } zamto_json_list_s_type;
typedef struct { int32 count; char **p1; char **p2; } zamto_json_pairs_s_type;

/* Texts of the diagnostic-log status codes 0 to 7. */
extern ZAMTO_API const char *const POSLOG_STATUS[8];

/* ---- Start-up ---- */

/* Reads the configuration, then starts memory tracking, the queues, the timer thread and the
   thread registry, in that order. Call once, before any other call and any other thread.
   Always returns 0; a failing step reports only in the log. */
ZAMTO_API int32 zamto_common_init(void);

/* ---- Tracked memory ---- */

/* Starts memory tracking; returns the mutex initialisation's result. */
ZAMTO_API int32 zamto_mem_module_init(void);
/* Returns an uncleared block of size bytes tracked under file:line, or null when the heap is
   exhausted. A size of 0 ends the process. Release it with zamto_free. */
ZAMTO_API void *zamto_malloc(uint32 size, const char *file, uint32 line);
/* Returns a zeroed block of count * size bytes; never null: heap exhaustion, a zero total or a
   total that does not fit in 32 bits ends the process. */
ZAMTO_API void *zamto_calloc(uint32 count, uint32 size, const char *file, uint32 line);
/* Releases a block (tracked or not); null is ignored. Always returns 0. */
ZAMTO_API int32 zamto_free(void *ptr, const char *file, uint32 line);
/* Logs every live tracked block with its place of allocation. Returns 0. */
ZAMTO_API int32 zamto_show_leak(void);
/* Stores the total size of live tracked blocks; returns 0, or -1 for a null pointer. */
ZAMTO_API int32 zamto_get_total_mem_usage(uint32 *total);
/* Does nothing; kept for callers that mark the end of a memory report. */
ZAMTO_API void zamto_print_mem_end_mark(void);

/* ---- Message queues ---- */

/* Marks every queue descriptor closed and sets up the queue mutex; returns its result. */
ZAMTO_API int32 zamto_msg_queue_module_init(void);
/* Creates the queue's named pipe and opens it for receiving in this process. Returns 22 for an
   id that names no queue, -1 when an open failed, else the last permission step's result. A
   queue this process holds already keeps its pipe and descriptors; only mode and group are set
   again. */
ZAMTO_API int32 zamto_msg_queue_create(uint32 queue_id);
/* Returns a new numbered, sealed record with a zeroed payload area, or null when the payload is
   above ZAMTO_MSG_MAX_PAYLOAD_SIZE or the heap is exhausted. */
ZAMTO_API zamto_msg_s_type *zamto_msg_alloc(uint32 src, uint32 dst, int32 msg_type,
                                            uint32 payload_size, const char *file, uint32 line);
/* Releases a record; null is ignored. Always returns 0. */
ZAMTO_API int32 zamto_msg_free(zamto_msg_s_type *msg, const char *file, uint32 line);
/* Writes the record into the queue's pipe and releases it, whatever the outcome. Returns 0 when
   the whole record was written, else 22. An oversized or damaged record ends the process. */
ZAMTO_API int zamto_msg_send(uint32 queue_id, zamto_msg_s_type *msg);
/* Blocks for the next record of a queue created by this process; the caller owns it and
   releases it with zamto_msg_free. Returns null on any failure. One receiver per queue. */
ZAMTO_API zamto_msg_s_type *zamto_msg_receive(uint32 queue_id);

/* ---- Timers ---- */

/* Starts the timer thread; returns 0 or the error number of the first failing step. */
ZAMTO_API int32 zamto_timer_module_init(void);
/* Sends msg to queue_id msec milliseconds from now. On success the timer owns msg until it fires
   or is cancelled; null leaves msg with the caller. */
ZAMTO_API zamto_timer_s_type *zamto_timer_start(uint32 msec, uint32 queue_id,
                                                zamto_msg_s_type *msg);
/* As zamto_timer_start, at an absolute CLOCK_MONOTONIC time; null also for nanoseconds outside
   0 to 999999999. */
ZAMTO_API zamto_timer_s_type *zamto_abs_timer_start(const struct timespec *expiry,
                                                    uint32 queue_id, zamto_msg_s_type *msg);
/* Removes a pending timer and releases its message. Always returns 0. */
ZAMTO_API int32 zamto_timer_cancel(zamto_timer_s_type *handle);

/* ---- Threads ---- */

/* Sets up the thread registry. Returns 0. */
ZAMTO_API int32 zamto_thread_module_init(void);
/* Reserves the lowest free entry under name (null: "unknown"); stack_size is used when
   stack_size_flag is 1. Returns the handle, or null when all entries are in use. */
ZAMTO_API zamto_thread_s_type *zamto_thread_create(uint32 stack_size_flag, uint32 stack_size,
                                                   const char *name);
/* Starts the reserved entry's thread. Returns 0, or the platform's error number, in which case
   the entry is free again. */
ZAMTO_API int32 zamto_thread_start(zamto_thread_s_type *handle, void *(*start_routine)(void *),
                                   void *arg);
/* Ends the calling registered thread with retval and frees its entry. Does not return. */
ZAMTO_API void zamto_thread_exit(zamto_thread_s_type *handle, void *retval);
/* Waits for the thread to end and stores its return value (retval may be null). Returns 22 when
   the entry is not in use, when no thread was started on it, when its thread has been collected
   already or while another wait is joining it, else the join's result. At most one thread waits
   for a given thread. The handle names the entry, not the thread: once the entry is free (the
   thread has exited), the handle must not be used again, because the entry may already hold
   another thread, which a late wait would collect in its place. */
ZAMTO_API int32 zamto_thread_wait_for_exit(zamto_thread_s_type *handle, void **retval);
/* Logs the calling registered thread's stack depth and headroom. */
ZAMTO_API void zamto_thread_check_stack(void);
/* Sleeps msecs milliseconds; returns the last microsecond sleep's result. */
ZAMTO_API int32 zamto_thread_sleep_msecs(uint64 msecs);

/* ---- Clocks and small helpers ---- */

/* Milliseconds of the wall clock, the monotonic clock and the boot clock (wall clock where the
   platform has no boot clock), rounded to the nearest millisecond. */
ZAMTO_API int64 zamto_time_ms(void);
ZAMTO_API int64 zamto_time_ms_monotonic(void);
ZAMTO_API int64 zamto_time_ms_android_boot(void);
/* 1 when the 16 bytes are 00000000-0000-0000-C000-000000000046, else 0. */
ZAMTO_API int32 zamto_uuid_is_unknown(const uint8 *uuid);
/* Removes a file or empty folder: 0, or -1 (errno set; a null path leaves errno alone). */
ZAMTO_API int32 zamto_remove_file(const char *path);
/* The 6-byte MAC address as a 48-bit big-endian number; 0 for null. */
ZAMTO_API int64 zamto_mac_addr_to_i64(const uint8 *mac);
/* 1 when addr lies in [base, base + count), count taken as at least 1 and modulo 65536. */
ZAMTO_API int32 zamto_mac_addr_match_range(const uint8 *addr, const uint8 *base, int32 count);

/* ---- Configuration ---- */

/* Sets every setting to its default, then reads the configuration file. Always returns 0. */
ZAMTO_API int32 zamto_conf_init(void);

/* ---- Names ---- */

/* The name paired with val in table, or "UNKNOWN". Tables of 32 or more entries must be in
   ascending order of value. Never null; the text is constant. */
ZAMTO_API const char *zamto_get_name_from_val(const zamto_name_val_s_type *table, uint32 count,
                                              int32 val);
ZAMTO_API const char *zamto_get_msg_name(int32 msg_type);
ZAMTO_API const char *zamto_get_module_name(uint32 module_id);

/* ---- Alarm service ---- */

/* Asks the alarm service to wake the device in interval_ms. Returns 1 when the request was
   written, else 0. */
ZAMTO_API int32 alarm_request_wakeup_interval(int32 interval_ms);

/* ---- JSON builders; each result is a tracked block the caller releases with zamto_free ---- */

/* Joins JSON object texts into an array; null for an unusable list. */
ZAMTO_API char *zamto_convert_to_json_array(const zamto_json_list_s_type *list);
/* Quotes plain texts into an array of JSON strings; null for an unusable list. */
ZAMTO_API char *zamto_convert_str_array_to_json_array(const zamto_json_list_s_type *list);
/* Builds one JSON object from key and value texts; null for an unusable record. */
ZAMTO_API char *zamto_convert_to_json_string(const zamto_json_pairs_s_type *pairs);

/* ---- Diagnostic log packets; results index POSLOG_STATUS ---- */

/* Brings the diagnostic interface up on first use; returns 0 (ready) or 1 (unavailable). */
ZAMTO_API int32 pos_init_diag(void);
/* Sends size bytes that begin with a POS_HDR_SZ-byte position-log header. */
ZAMTO_API int32 pos_log(void *data, uint32 size, uint32 code);
/* Sends a POS_HDR_SZ-byte header followed by size bytes of record. */
ZAMTO_API int32 pos_log_hdr(void *hdr, const void *data, uint32 size, uint32 code);
/* Sends the 49-byte IPC-header record built from the four values. */
ZAMTO_API int32 pos_log_ipc_hdr(uint32 first, uint32 second, uint32 third, uint64 wide,
                                uint32 code);
/* 0 when the interface is up and code is enabled, else 2. Never starts the interface. */
ZAMTO_API int32 pos_log_status(uint32 code);
/* Shuts the interface down if this process brought it up; returns 0 or 6. */
ZAMTO_API int32 pos_free_diag(void);

#ifdef __cplusplus
}
#endif

#endif /* ZAMTO_OS_API_H */
