// input_kind.h - what a tool reads as its input: a regular file or a stream (a pipe, a socket,
// a terminal). A device such as /dev/zero has no end, and a directory no bytes to read.
#ifndef ZAMTO_TOOL_INPUT_KIND_H
#define ZAMTO_TOOL_INPUT_KIND_H

namespace zamto_tool {

// The reason a tool gives when it refuses another kind of input.
constexpr char kNotFileOrStream[] = "not a regular file, pipe or terminal";

// True when the open descriptor fd is a regular file, a pipe, a socket or a terminal.
bool is_file_or_stream(int fd);

}  // namespace zamto_tool

#endif  // ZAMTO_TOOL_INPUT_KIND_H
