// diag_log.cpp - binary log packets through the platform's diagnostic service.
//
// Every packet is the service's own 12-byte header (never written here), the 6-byte
// position-log header (caller's 16-bit value, then the sender's process id) and the record,
// packed little-endian. Nothing here writes to the Android log: every outcome is a status code.
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"
#include "zamto_diag_packet.h"
#include "zamto_platform.h"

const char *const POSLOG_STATUS[8] = {
    "POSLOG ERR: log packet logged successfully",
    "POSLOG ERR: diag interface failed to initialize",
    "POSLOG ERR: log code is not enabled",
    "POSLOG ERR: memory allocation for log packet failed",
    "POSLOG ERR: log data size must be > POS_HDR_SZ",
    "POSLOG ERR: diag interface already initialized",
    "POSLOG ERR: diag interface failed to de-initialize",
    "POSLOG ERR: undefined err message",
};

namespace {

enum Status : int32 {
  kOk = 0,
  kInitFailed = 1,
  kCodeDisabled = 2,
  kAllocFailed = 3,
  kTooShort = 4,
  kDeinitFailed = 6,
};

// Initialisation state values.
constexpr uint8 kReady = 0;
constexpr uint8 kUnavailable = 1;
constexpr uint8 kNotTried = 7;


// The IPC-header packet: service header, position-log header, then the four values' record.
static_assert(DIAG_PACKET_HEADER_SIZE + POS_HDR_SZ + DIAG_IPC_RECORD_SIZE == 67,
              "the IPC-header packet is 67 bytes");
static_assert(DIAG_IPC_WIDE_OFFSET + 8 + 4 == DIAG_IPC_RECORD_SIZE,
              "the IPC-header record ends with the wide value and a zero 32-bit field");

// Written once, under decide_once; readers that must not start the interface load it
// directly, so nobody ever sees anything but 7 or the decided value. The compiler's atomic
// builtins, not <atomic>: the device build has no C++ library at all.
uint8 diag_state = kNotTried;
static_assert(sizeof(diag_state) == 1, "the state is one byte");

uint8 loaded_diag_state() { return __atomic_load_n(&diag_state, __ATOMIC_ACQUIRE); }
// The platform's once primitive: std::call_once would tie the library to a C++ runtime.
pthread_once_t decide_once = PTHREAD_ONCE_INIT;

void decide_state() {
  char build_type[ZAMTO_PLATFORM_PROPERTY_VALUE_MAX] = {};
  property_get("ro.build.type", build_type, "userdebug");
  // Production builds never bring the diagnostic interface up.
  const bool production = strcmp(build_type, "user") == 0;
  const bool up = !production && diag_init(nullptr) != 0;
  __atomic_store_n(&diag_state, up ? kReady : kUnavailable, __ATOMIC_RELEASE);
}

uint8 decided_state() {
  const uint8 state = loaded_diag_state();
  if (state != kNotTried) return state;  // a failed start is never retried
  pthread_once(&decide_once, decide_state);
  return loaded_diag_state();
}

uint16 low_code(uint32 code) { return static_cast<uint16>(code & 0xFFFFu); }

// The first two checks of every send: the interface is up and the code is collected.
int32 admission(uint16 code) {
  if (decided_state() != kReady) return kInitFailed;
  return diag_code_enabled(code) != 0 ? kOk : kCodeDisabled;
}

void stamp_sender(void *pos_header) {
  diag_put_le(static_cast<uint8 *>(pos_header) + DIAG_POS_HEADER_PID_OFFSET,
              static_cast<uint32>(getpid()), 4);
}

// Builds the packet from the service header, then `head` and `tail` side by side, and commits
// it. A total that would not fit the service's 32-bit length is refused here rather than passed
// on wrapped around.
int32 commit_packet(uint16 code, const void *head, uint32 head_size, const void *tail,
                    uint32 tail_size) {
  const uint64 total = uint64{DIAG_PACKET_HEADER_SIZE} + head_size + tail_size;
  if (total > UINT32_MAX) return kAllocFailed;
  auto *packet = static_cast<uint8 *>(diag_packet_alloc(code, static_cast<uint32>(total)));
  if (packet == nullptr) return kAllocFailed;
  memcpy(packet + DIAG_PACKET_HEADER_SIZE, head, head_size);
  if (tail_size != 0) memcpy(packet + DIAG_PACKET_HEADER_SIZE + head_size, tail, tail_size);
  diag_packet_commit(packet);
  return kOk;
}

int32 send_with_header(void *hdr, const void *data, uint32 size, uint16 code) {
  const int32 admitted = admission(code);
  if (admitted != kOk) return admitted;
  stamp_sender(hdr);
  return commit_packet(code, hdr, POS_HDR_SZ, data, size);
}

}  // namespace

extern "C" ZAMTO_API int32 pos_init_diag(void) { return decided_state(); }

extern "C" ZAMTO_API int32 pos_log(void *data, uint32 size, uint32 code) {
  const uint16 code16 = low_code(code);
  const int32 admitted = admission(code16);
  if (admitted != kOk) return admitted;
  // Tested after the code, so a disabled code reports 2 whatever the size.
  if (size < POS_HDR_SZ) return kTooShort;
  stamp_sender(data);
  return commit_packet(code16, data, size, nullptr, 0);
}

extern "C" ZAMTO_API int32 pos_log_hdr(void *hdr, const void *data, uint32 size, uint32 code) {
  return send_with_header(hdr, data, size, low_code(code));
}

extern "C" ZAMTO_API int32 pos_log_ipc_hdr(uint32 first, uint32 second, uint32 third,
                                           uint64 wide, uint32 code) {
  uint8 hdr[POS_HDR_SZ] = {};
  uint8 record[DIAG_IPC_RECORD_SIZE] = {};  // the one-byte, 24-byte and last fields stay zero
  diag_put_le(record + DIAG_IPC_FIRST_OFFSET, first, 4);
  diag_put_le(record + DIAG_IPC_SECOND_OFFSET, second, 4);
  diag_put_le(record + DIAG_IPC_THIRD_OFFSET, third, 4);
  diag_put_le(record + DIAG_IPC_WIDE_OFFSET, wide, 8);
  return send_with_header(hdr, record, sizeof(record), low_code(code));
}

extern "C" ZAMTO_API int32 pos_log_status(uint32 code) {
  if (loaded_diag_state() != kReady) return kCodeDisabled;
  return diag_code_enabled(low_code(code)) != 0 ? kOk : kCodeDisabled;
}

extern "C" ZAMTO_API int32 pos_free_diag(void) {
  // The state stays as it is: only a process that brought the interface up shuts it down.
  if (loaded_diag_state() != kReady) return kOk;
  return diag_deinit() != 0 ? kOk : kDeinitFailed;
}
