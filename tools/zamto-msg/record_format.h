// record_format.h - one received record as a line of text or as one JSON object.
#ifndef ZAMTO_MSG_RECORD_FORMAT_H
#define ZAMTO_MSG_RECORD_FORMAT_H

#include <string>

#include "zamto_os_api.h"

namespace zamto_msg {

// "TIME id=N src=NAME dst=NAME type=NAME msg_size=N payload_size=N payload=HEX text="..."",
// TIME the wall time in UTC with milliseconds. The payload is the payload_size bytes right after
// the header, never more than the record holds; text shows each byte that is printable ASCII
// other than '"' and '\', a '.' for any other.
std::string record_line(const zamto_msg_s_type &record, long long wall_ms);

// The same fields as one JSON object: time, id, src, src_id, dst, dst_id, type, type_id,
// msg_size, payload_size, payload_hex, payload_text.
std::string record_json(const zamto_msg_s_type &record, long long wall_ms);

// 2026-12-24T01:02:03.456Z
std::string utc_time(long long wall_ms);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_RECORD_FORMAT_H
