#include "replay.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "capture_format.h"
#include "commands.h"
#include "pcapng.h"
#include "vocabulary.h"
#include "zamto_platform.h"

namespace zamto_msg {
namespace {

constexpr long kNsPerSec = 1000000000L;

struct Captured {
  uint64_t wall_ns;
  std::string record;  // the whole record, header first
};

// The seal the library puts on every record: a record without it would end this process in the
// send, so it is checked before anything is sent.
uint64 library_seal() {
  zamto_msg_s_type *probe = zamto_msg_alloc(0, 0, 0, 0, __FILE__, __LINE__);
  const uint64 seal = probe != nullptr ? probe->padding : 0;
  zamto_msg_free(probe, __FILE__, __LINE__);
  return seal;
}

// Why a captured record cannot be sent as it stands, or empty.
std::string record_fault(const std::string &record, uint64 seal) {
  if (record.size() < sizeof(zamto_msg_s_type) || record.size() > ZAMTO_MSG_MAX_SIZE)
    return "a record of " + std::to_string(record.size()) + " bytes";
  zamto_msg_s_type header;
  memcpy(&header, record.data(), sizeof(header));
  if (header.msg_size != record.size()) return "a record whose size field disagrees";
  if (header.padding != seal) return "a record whose watermark is altered";
  return "";
}

bool wanted(const ReplayRequest &request, const PseudoHeader &h, const std::string &record) {
  if (h.kind != ZAMTO_TRACE_SEND || h.result != 0 || h.queue != request.to) return false;
  if (request.types.empty()) return true;
  zamto_msg_s_type header;
  if (record.size() < sizeof(header)) return true;  // refused as damaged below
  memcpy(&header, record.data(), sizeof(header));
  return std::find(request.types.begin(), request.types.end(), header.msg_type) !=
         request.types.end();
}

// The records to send, in capture order; false after saying where the capture is damaged.
bool read_wanted(const zamto_tool::Tool &tool, const ReplayRequest &request, FILE *in,
                 std::vector<Captured> *out) {
  PcapngReader reader(in);
  const uint64 seal = library_seal();
  CapturedPacket packet;
  std::string error;
  int read;
  while ((read = reader.next(&packet, &error)) == 1) {
    PseudoHeader h;
    const auto *bytes = reinterpret_cast<const unsigned char *>(packet.data.data());
    if (decode_packet(bytes, packet.data.size(), &h, &error)) {
      std::string record = packet.data.substr(kPseudoHeaderSize);
      if (!wanted(request, h, record)) continue;
      error = record_fault(record, seal);
      if (error.empty()) {
        out->push_back({packet.wall_ns, std::move(record)});
        continue;
      }
    }
    fprintf(stderr, "%s: %s: byte %llu: %s\n", tool.name, request.capture,
            static_cast<unsigned long long>(reader.packet_offset()), error.c_str());
    return false;
  }
  if (read != 0) {
    fprintf(stderr, "%s: %s: %s\n", tool.name, request.capture, error.c_str());
    return false;
  }
  // In the order they were sent: a capture holds each module's events as they reached it.
  std::stable_sort(out->begin(), out->end(),
                   [](const Captured &a, const Captured &b) { return a.wall_ns < b.wall_ns; });
  return true;
}

struct timespec after(const struct timespec &start, uint64_t ns) {
  struct timespec at = start;
  at.tv_sec += static_cast<time_t>(ns / kNsPerSec);
  at.tv_nsec += static_cast<long>(ns % kNsPerSec);
  if (at.tv_nsec >= kNsPerSec) {
    at.tv_sec += 1;
    at.tv_nsec -= kNsPerSec;
  }
  return at;
}

}  // namespace

int replay(const zamto_tool::Tool &tool, const ReplayRequest &request) {
  start_sending();
  FILE *in = zamto_tool::open_input(tool, request.capture, "rb");
  if (in == nullptr) return zamto_tool::kExitFailure;
  std::vector<Captured> records;
  const bool whole = read_wanted(tool, request, in, &records);
  zamto_tool::close_input(in);
  if (!whole) return zamto_tool::kExitFailure;

  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (const Captured &captured : records) {
    const double since = static_cast<double>(captured.wall_ns - records.front().wall_ns);
    const struct timespec at = after(start, static_cast<uint64_t>(since / request.speed));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    auto *msg = static_cast<zamto_msg_s_type *>(
        zamto_malloc(static_cast<uint32>(captured.record.size()), __FILE__, __LINE__));
    if (msg == nullptr) {
      fprintf(stderr, "%s: no memory for the record\n", tool.name);
      return zamto_tool::kExitFailure;
    }
    memcpy(msg, captured.record.data(), captured.record.size());
    if (send_prepared(tool, request.to, msg) != zamto_tool::kExitOk)
      return zamto_tool::kExitFailure;
  }
  fprintf(stderr, "%s: %zu records replayed into %s\n", tool.name, records.size(),
          module_label(request.to).c_str());
  return zamto_tool::kExitOk;
}

}  // namespace zamto_msg
