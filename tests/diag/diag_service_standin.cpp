/*
 * Plays the diagnostic service in memory, so that tests can steer its answers and see what it was
 * asked. Setters choose the results in advance, the diag_ functions record calls and answer by
 * those settings, and getters return copies of the records. A packet passes from
 * diag_packet_alloc, which fills and registers it, to diag_packet_commit, which keeps its bytes
 * and frees it. Settings and records belong to the process and nothing here resets them.
 */
#include "diag_service_standin.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "standin.h"
#include "zamto_platform.h"

namespace diag_standin {
namespace {

// Must equal the length of the service header that the tests expect in front of each packet.
constexpr size_t kHeaderSize = 12;

std::mutex state_mutex;  // guards everything below that is not atomic
std::atomic<int> init_result{1};
std::atomic<int> deinit_result{1};
std::atomic<bool> refusing{false};
std::atomic<bool> slow_init{false};
std::atomic<int> init_call_count{0};
std::atomic<bool> init_saw_non_null{false};
std::atomic<int> deinit_call_count{0};
// Holds until set_enabled_codes is first called; after that only listed codes are enabled, and an
// empty list disables them all.
bool all_enabled = true;
std::vector<uint16_t> enabled_codes;
std::vector<uint16_t> queried_codes;
std::vector<Allocation> allocation_requests;
// Packets handed out but not yet committed, with their lengths, because a commit passes only the
// pointer.
std::map<const void *, uint32_t> outstanding;
std::vector<std::vector<uint8_t>> committed_packets;

}  // namespace

void set_init_result(int result) { init_result = result; }
void set_deinit_result(int result) { deinit_result = result; }
void set_enabled_codes(std::vector<uint16_t> codes) {
  std::lock_guard<std::mutex> lock(state_mutex);
  all_enabled = false;
  enabled_codes = std::move(codes);
}
void refuse_allocations(bool refuse) { refusing = refuse; }
void slow_down_init(bool slow) { slow_init = slow; }

int init_calls() { return init_call_count; }
bool init_saw_only_null() { return !init_saw_non_null; }
int deinit_calls() { return deinit_call_count; }
std::vector<uint16_t> enabled_queries() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return queried_codes;
}
std::vector<Allocation> allocations() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return allocation_requests;
}
std::vector<std::vector<uint8_t>> committed() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return committed_packets;
}

}  // namespace diag_standin

using namespace diag_standin;

ZAMTO_STANDIN int diag_init(void *unused) {
  ++init_call_count;
  if (unused != nullptr) init_saw_non_null = true;
  // Sleeps without holding the mutex, after the call has been counted.
  if (slow_init) usleep(20 * 1000);
  return init_result;
}

ZAMTO_STANDIN int diag_code_enabled(uint16_t code) {
  std::lock_guard<std::mutex> lock(state_mutex);
  queried_codes.push_back(code);
  return all_enabled ||
         std::find(enabled_codes.begin(), enabled_codes.end(), code) != enabled_codes.end();
}

ZAMTO_STANDIN void *diag_packet_alloc(uint16_t code, uint32_t length) {
  std::lock_guard<std::mutex> lock(state_mutex);
  // Recorded before any refusal, so tests see refused requests too.
  allocation_requests.push_back({code, length});
  // A length below the header size would make the subtraction in the second memset wrap.
  if (refusing || length < kHeaderSize || length > kLargestPacket) return nullptr;
  auto *packet = static_cast<uint8_t *>(malloc(length));
  if (packet == nullptr) return nullptr;
  memset(packet, kServiceHeaderFill, kHeaderSize);
  memset(packet + kHeaderSize, kUnwrittenFill, length - kHeaderSize);
  outstanding[packet] = length;
  return packet;
}

ZAMTO_STANDIN void diag_packet_commit(void *packet) {
  std::lock_guard<std::mutex> lock(state_mutex);
  const auto found = outstanding.find(packet);
  // Committing the same packet twice also ends here, as its entry is erased the first time.
  if (found == outstanding.end()) abort();  // not a buffer of ours
  const auto *bytes = static_cast<const uint8_t *>(packet);
  committed_packets.emplace_back(bytes, bytes + found->second);
  outstanding.erase(found);
  free(packet);
}

ZAMTO_STANDIN int diag_deinit(void) {
  ++deinit_call_count;
  return deinit_result;
}
