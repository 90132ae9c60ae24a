// plain_fifo.h - the baseline: the queue's framing with plain malloc, one write and two reads on
// a FIFO, and no library.
#ifndef ZAMTO_BENCH_PLAIN_FIFO_H
#define ZAMTO_BENCH_PLAIN_FIFO_H

#include <stdint.h>

#include <string>

namespace zamto_bench {

struct PlainFifo {
  int rd_fd = -1;  // opened read-write, blocking, as the library's receive side
  int wr_fd = -1;  // write-only, non-blocking, as the library's send side
};

// Makes the FIFO at path and opens both ends; false on failure.
bool open_plain_fifo(const std::string &path, PlainFifo *fifo);
// A zeroed block of size bytes whose first word is its size.
void *plain_alloc(uint32_t size);
// One write of the whole block, then its release; true when every byte went in.
bool plain_send(const PlainFifo &fifo, void *block);
// The next block: the size word, then the rest straight into a new block; null on failure.
void *plain_receive(const PlainFifo &fifo);

}  // namespace zamto_bench

#endif  // ZAMTO_BENCH_PLAIN_FIFO_H
