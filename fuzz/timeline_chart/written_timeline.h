// written_timeline.h - the fuzzer's second half: the bytes as monitor events, written by the
// monitor's timeline writer and read back by the chart's reader, which must find every one.
#ifndef ZAMTO_FUZZ_WRITTEN_TIMELINE_H
#define ZAMTO_FUZZ_WRITTEN_TIMELINE_H

#include <stddef.h>
#include <stdint.h>

// Aborts when the reader refuses what the writer wrote or finds other counts in it.
void check_written_timeline(const uint8_t *data, size_t size);

#endif  // ZAMTO_FUZZ_WRITTEN_TIMELINE_H
