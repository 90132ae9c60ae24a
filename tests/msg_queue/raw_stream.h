// raw_stream.h - bytes written straight into a queue's pipe, as a damaged or hostile writer
// would, and a bounded look at whether the receiving side has something to read.
#ifndef ZAMTO_TEST_RAW_STREAM_H
#define ZAMTO_TEST_RAW_STREAM_H

#include <stddef.h>

#include <string>

#include "zamto_os_api.h"

namespace zamto_test {

// A 32-bit value as it lies in memory.
std::string word(uint32 value);
// The bytes of an intact record from make_record(payload, tag, tag).
std::string record_bytes(uint32 payload, uint32 tag);
// A record of msg_size bytes (at least a header) that claims payload_size: sealed, numbered, with
// the origin of make_record and zeros after the header.
std::string sealed_record(uint32 msg_size, uint32 payload_size);
// The same bytes with one header field replaced.
std::string with_padding(std::string bytes, uint64 padding);
std::string with_payload_size(std::string bytes, uint32 payload_size);
// One write of all the bytes; false when it was refused or short.
bool write_bytes(int fd, const std::string &bytes);
// Whether fd has data to read within a generous bound, so that a test never blocks for good
// in a receive that has nothing to read.
bool readable_soon(int fd);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_RAW_STREAM_H
