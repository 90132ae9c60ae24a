// diag_service_standin.h - a diagnostic service defined in the test executable. Its five calls
// take the library's calls in place of the host service's, record what they were asked and
// answer as the test arranged.
#ifndef ZAMTO_TEST_DIAG_SERVICE_STANDIN_H
#define ZAMTO_TEST_DIAG_SERVICE_STANDIN_H

#include <stdint.h>

#include <vector>

namespace diag_standin {

// The stand-in fills the 12 service-header bytes of every buffer with this, the rest with
// kUnwrittenFill, so a test sees which bytes the library wrote.
constexpr uint8_t kServiceHeaderFill = 0xA5;
constexpr uint8_t kUnwrittenFill = 0xCC;
// Larger allocations are refused, as a service with bounded memory would.
constexpr uint32_t kLargestPacket = 1u << 20;

struct Allocation {
  uint16_t code;
  uint32_t length;
};

// Arrangements; by default diag_init and diag_deinit succeed and every code is enabled.
void set_init_result(int result);
void set_deinit_result(int result);
void set_enabled_codes(std::vector<uint16_t> codes);  // only these from now on
void refuse_allocations(bool refuse);
void slow_down_init(bool slow);  // diag_init sleeps a little, to widen a race window

// Records.
int init_calls();
bool init_saw_only_null();
int deinit_calls();
std::vector<uint16_t> enabled_queries();
std::vector<Allocation> allocations();
std::vector<std::vector<uint8_t>> committed();  // each packet's bytes, as allocated

}  // namespace diag_standin

#endif  // ZAMTO_TEST_DIAG_SERVICE_STANDIN_H
