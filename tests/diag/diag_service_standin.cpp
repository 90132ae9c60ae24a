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

constexpr size_t kHeaderSize = 12;

std::mutex g_mutex;  // guards everything below that is not atomic
std::atomic<int> g_init_result{1};
std::atomic<int> g_deinit_result{1};
std::atomic<bool> g_refuse{false};
std::atomic<bool> g_slow_init{false};
std::atomic<int> g_init_calls{0};
std::atomic<bool> g_init_non_null{false};
std::atomic<int> g_deinit_calls{0};
bool g_all_enabled = true;
std::vector<uint16_t> g_enabled;
std::vector<uint16_t> g_queries;
std::vector<Allocation> g_allocations;
std::map<const void *, uint32_t> g_outstanding;
std::vector<std::vector<uint8_t>> g_committed;

}  // namespace

void set_init_result(int result) { g_init_result = result; }
void set_deinit_result(int result) { g_deinit_result = result; }
void set_enabled_codes(std::vector<uint16_t> codes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_all_enabled = false;
  g_enabled = std::move(codes);
}
void refuse_allocations(bool refuse) { g_refuse = refuse; }
void slow_down_init(bool slow) { g_slow_init = slow; }

int init_calls() { return g_init_calls; }
bool init_saw_only_null() { return !g_init_non_null; }
int deinit_calls() { return g_deinit_calls; }
std::vector<uint16_t> enabled_queries() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_queries;
}
std::vector<Allocation> allocations() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_allocations;
}
std::vector<std::vector<uint8_t>> committed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_committed;
}

}  // namespace diag_standin

using namespace diag_standin;

ZAMTO_STANDIN int diag_init(void *unused) {
  ++g_init_calls;
  if (unused != nullptr) g_init_non_null = true;
  if (g_slow_init) usleep(20 * 1000);
  return g_init_result;
}

ZAMTO_STANDIN int diag_code_enabled(uint16_t code) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queries.push_back(code);
  return g_all_enabled || std::find(g_enabled.begin(), g_enabled.end(), code) != g_enabled.end();
}

ZAMTO_STANDIN void *diag_packet_alloc(uint16_t code, uint32_t length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_allocations.push_back({code, length});
  if (g_refuse || length < kHeaderSize || length > kLargestPacket) return nullptr;
  auto *packet = static_cast<uint8_t *>(malloc(length));
  if (packet == nullptr) return nullptr;
  memset(packet, kServiceHeaderFill, kHeaderSize);
  memset(packet + kHeaderSize, kUnwrittenFill, length - kHeaderSize);
  g_outstanding[packet] = length;
  return packet;
}

ZAMTO_STANDIN void diag_packet_commit(void *packet) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto found = g_outstanding.find(packet);
  if (found == g_outstanding.end()) abort();  // not a buffer of ours
  const auto *bytes = static_cast<const uint8_t *>(packet);
  g_committed.emplace_back(bytes, bytes + found->second);
  g_outstanding.erase(found);
  free(packet);
}

ZAMTO_STANDIN int diag_deinit(void) {
  ++g_deinit_calls;
  return g_deinit_result;
}
