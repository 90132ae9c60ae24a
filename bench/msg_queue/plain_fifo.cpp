/*
 * Carries size-prefixed records over a FIFO. A block from plain_alloc holds its length in its
 * first four bytes; plain_send writes that many bytes, and plain_receive reads the length first to
 * know how much follows.
 */
#include "plain_fifo.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zamto_bench {

bool open_plain_fifo(const std::string &path, PlainFifo *fifo) {
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0660) != 0) return false;
  // Read-write open does not wait for a writer, and it gives the next open the reader without
  // which O_WRONLY with O_NONBLOCK fails.
  fifo->rd_fd = open(path.c_str(), O_RDWR);
  fifo->wr_fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  return fifo->rd_fd >= 0 && fifo->wr_fd >= 0;
}

void *plain_alloc(uint32_t size) {
  void *block = malloc(size);
  if (block == nullptr) return nullptr;
  memset(block, 0, size);
  memcpy(block, &size, sizeof(size));
  return block;
}

bool plain_send(const PlainFifo &fifo, void *block) {
  uint32_t size;
  memcpy(&size, block, sizeof(size));
  // A full pipe refuses the write instead of blocking; the block is freed either way, so a retry
  // needs a new one.
  const bool whole = write(fifo.wr_fd, block, size) == static_cast<ssize_t>(size);
  free(block);
  return whole;
}

void *plain_receive(const PlainFifo &fifo) {
  uint32_t size = 0;
  if (read(fifo.rd_fd, &size, sizeof(size)) != sizeof(size) || size < 8 || size > 4096)
    return nullptr;
  auto *block = static_cast<unsigned char *>(malloc(size));
  if (block == nullptr) return nullptr;
  memcpy(block, &size, sizeof(size));
  if (read(fifo.rd_fd, block + sizeof(size), size - sizeof(size)) !=
      static_cast<ssize_t>(size - sizeof(size))) {
    free(block);
    return nullptr;
  }
  return block;
}

}  // namespace zamto_bench
