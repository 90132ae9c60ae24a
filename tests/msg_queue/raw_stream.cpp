/*
 * Builds queue records as plain byte strings and writes them to a descriptor in a single call. The
 * bytes start from a real record that is allocated, copied and freed again, so a test that alters
 * one header field leaves the others as the library wrote them. The altered sizes are not checked
 * against each other, which lets a test make contradictory records.
 */
#include "raw_stream.h"

#include <poll.h>
#include <unistd.h>

#include "traffic.h"

namespace zamto_test {
namespace {

constexpr int kReadableBoundMs = 10000;

// The field must lie wholly inside bytes; past the end, replace would lengthen the string or
// throw.
template <typename Field>
std::string with_field(std::string bytes, size_t offset, Field value) {
  bytes.replace(offset, sizeof(value), reinterpret_cast<const char *>(&value), sizeof(value));
  return bytes;
}

}  // namespace

std::string word(uint32 value) { return std::string(reinterpret_cast<char *>(&value), 4); }

std::string record_bytes(uint32 payload, uint32 tag) {
  zamto_msg_s_type *msg = make_record(payload, tag, tag);
  const std::string bytes(reinterpret_cast<const char *>(msg), msg->msg_size);
  zamto_msg_free(msg, __FILE__, __LINE__);
  return bytes;
}

std::string sealed_record(uint32 msg_size, uint32 payload_size) {
  // Keeps only the real header, then zero-fills to msg_size: 36 with payload_size 1 gives 36 bytes
  // whose header claims a payload.
  std::string bytes = record_bytes(0, 0).substr(0, ZAMTO_MSG_HDR_SIZE);
  bytes.resize(msg_size, '\0');
  bytes = with_field(std::move(bytes), offsetof(zamto_msg_s_type, msg_size), msg_size);
  return with_payload_size(std::move(bytes), payload_size);
}

std::string with_padding(std::string bytes, uint64 padding) {
  return with_field(std::move(bytes), offsetof(zamto_msg_s_type, padding), padding);
}

std::string with_payload_size(std::string bytes, uint32 payload_size) {
  return with_field(std::move(bytes), offsetof(zamto_msg_s_type, payload_size), payload_size);
}

bool write_bytes(int fd, const std::string &bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool readable_soon(int fd) {
  struct pollfd waiting = {fd, POLLIN, 0};
  // poll also returns 1 for a hang-up or an error alone, so POLLIN is checked as well.
  return poll(&waiting, 1, kReadableBoundMs) == 1 && (waiting.revents & POLLIN) != 0;
}

}  // namespace zamto_test
