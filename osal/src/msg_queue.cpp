// msg_queue.cpp - message queues: one named pipe per queue, message records, send and receive.
//
// The pipe stream is the record itself, header first, exactly as it lies in memory. A send is one
// non-blocking write of at most PIPE_BUF bytes, so writers never interleave and the receiver
// always finds whole records; a receive reads the size word, then the rest of the record
// straight into the block it returns.
//
// Any process of the pipe's group can write into it, so a receive trusts nothing it reads: it
// never waits for bytes that a damaged writer never wrote, consumes every record whose size word
// it has taken, and returns only records whose header agrees with their size. It waits on the
// queue's blocking read end for the size word only; the rest is read through a private
// non-blocking end of the same pipe, which finds an empty pipe at once without an extra call.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"
#include "queue_pipe.h"
#include "trace_tap.h"

namespace {

// Seals every record; the same value in every process, since it is compiled in.
constexpr uint64 kWatermark = 0x5A4D5347u;  // high half zero
static_assert(kWatermark != 0 && (kWatermark >> 32) == 0, "low half only");

constexpr uint32 kMsgOverhead = 40;  // header plus the 8 bytes before a module's payload
// A reader that is also a writer never sees end of file; a send never waits for room.
constexpr int kReadOpenFlags = O_RDWR;
constexpr int kWriteOpenFlags = O_WRONLY | O_NONBLOCK;
// Succeeds on a FIFO only while some process has it open for reading; follows no symlink.
constexpr int kReaderProbeFlags = O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int kRestOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;  // never waits for bytes
constexpr size_t kScratchSize = 256;  // bytes dropped per read when a record cannot be kept

using zamto::kEinval;
using zamto::kPipePathSize;

static_assert(ZAMTO_MSG_MAX_SIZE <= PIPE_BUF, "a record must be one atomic pipe write");
static_assert(ZAMTO_MSG_MAX_PAYLOAD_SIZE + kMsgOverhead == ZAMTO_MSG_MAX_SIZE, "");

uint32 next_msg_id ZAMTO_GUARDED_BY(zamto::queue_mutex) = 0;

// Each queue's private non-blocking read end, beside the exported blocking one; -1 when it could
// not be opened, and then the rest of a record is read after a poll that finds what is there.
// Written by a creation only, as the exported ends are.
int rest_fd[ZAMTO_MSG_QUEUE_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
static_assert(ZAMTO_MSG_QUEUE_COUNT == 10, "one initialiser per queue");

// Maps a one-bit queue id to its index 0 to 9; -1 (logged) for anything else. Id 0 passes the
// bit test at index 0 and so names the queue of id 0x001.
int32 zamto_msg_queue_get_index(uint32 queue_id) {
  for (int32 i = 0; i < 32; ++i) {
    const uint32 bit = 1u << i;
    if ((queue_id | bit) != bit) continue;
    if (i < ZAMTO_MSG_QUEUE_COUNT) return i;
    break;
  }
  ZLOG_ERROR("OS API: %s unexpected msg queue id = %d\n", __func__, static_cast<int>(queue_id));
  return -1;
}

// Opens the FIFO at the queue's path for writing; logs the outcome at gate 4 under the
// caller's name. Nothing else there is kept: a record written into it would be reported sent
// and never arrive.
int open_for_write(const char *func, const char *path) {
  const int fd = zamto::open_fifo_at(path, kWriteOpenFlags);
  const int err = errno;
  ZLOG_DEBUG("OS API: %s open pipe for write name = %s, fd = %d\n", func, path, fd);
  errno = err;
  return fd;
}

// One write of the whole record; true only when every byte went in. On failure logs the line
// that ends in `outcome` with the write's result and errno, which goes to *err.
bool write_record(const char *func, int fd, const zamto_msg_s_type *msg, const char *outcome,
                  int *err) {
  const ssize_t written = write(fd, msg, msg->msg_size);
  if (written == static_cast<ssize_t>(msg->msg_size)) return true;
  *err = errno;
  ZLOG_ERROR("OS API: %s msg write failed, write_len = %d, expected len = %d, err= %d, %s\n",
             func, static_cast<int>(written), static_cast<int>(msg->msg_size), *err, outcome);
  return false;
}

// Writes the record to the queue, reopening the pipe once after a failed write; returns 0 or
// 22, with the system error of what failed in *err (0 for an id that names no queue). Logs
// under the send's name, `func`.
int write_to_queue(const char *func, uint32 queue_id, const zamto_msg_s_type *msg, int *err)
    ZAMTO_REQUIRES(zamto::queue_mutex) {
  const int32 index = zamto_msg_queue_get_index(queue_id);
  if (index < 0) return kEinval;

  int32 &wr_fd = zamto_os_data.msg_queue_wr_fd[index];
  if (wr_fd != -1) {
    if (write_record(func, wr_fd, msg, "pipe will be re-opened", err)) return 0;
    close(wr_fd);
    wr_fd = -1;
  }

  char path[kPipePathSize];
  zamto::pipe_path(index, path);
  const int fd = open_for_write(func, path);
  if (fd < 0) {
    *err = errno;
    ZLOG_ERROR("OS API: %s msg write found -1 for wrfd for queue %d, silent ignore \n", func,
               static_cast<int>(queue_id));
    return kEinval;
  }
  if (!write_record(func, fd, msg, "ignore", err)) {
    close(fd);
    return kEinval;
  }
  wr_fd = fd;
  return 0;
}

void close_end(int &fd) {
  if (fd == -1) return;
  close(fd);
  fd = -1;
}

// Puts fd in place of the queue's write end, closing the one there. Under the queue mutex: a
// send on another thread (a timer's expiry) may be storing one it opened itself.
void replace_write_end(int32 index, int fd) {
  zamto::MutexLock lock(zamto::queue_mutex);
  close_end(zamto_os_data.msg_queue_wr_fd[index]);
  zamto_os_data.msg_queue_wr_fd[index] = fd;
}

// All of this process's ends of a queue: the exported read and write ends, the private one.
void close_ends(int32 index) {
  close_end(zamto_os_data.msg_queue_rd_fd[index]);
  replace_write_end(index, -1);
  close_end(rest_fd[index]);
}

// Before a creation replaces the FIFO at the path: a receiver in another process would wait on
// a pipe that nobody can reach any more, so say so. Only a read end elsewhere makes the probe
// succeed when no queue of this process reads that FIFO.
void warn_if_read_elsewhere(const char *func, uint32 queue_id, const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  for (const int fd : zamto_os_data.msg_queue_rd_fd)
    if (fd != -1 && zamto::is_pipe_of(st, fd)) return;
  const int probe = zamto::open_of_type(path, kReaderProbeFlags, S_IFIFO);
  if (probe < 0) return;
  close(probe);
  ZLOG_WARN("OS API: %s queue id = 0x%x: pipe %s still has a reader in another process, it is "
            "replaced\n",
            func, queue_id, path);
}

// The private read end of the pipe whose blocking end is rd_fd; -1 when it cannot be had (the
// receive then polls before each read of a record's rest, equally sound, one call dearer).
int open_rest_end(const char *func, const char *path, int rd_fd) {
  // Reads through this end need not stamp the pipe's access time, a kernel cost on every
  // receive; the flag needs the pipe's owner, so a process of the group opens without it.
  int fd = zamto::reopen_end(rd_fd, kRestOpenFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = zamto::reopen_end(rd_fd, kRestOpenFlags);
  if (fd < 0)
    ZLOG_DEBUG("OS API: %s no non-blocking read end for %s, fd = %d, err = %d\n", func, path,
               fd, errno);
  return fd;
}

// The receiving end of the FIFO at the path, then this process's own sending end of the same
// pipe, stored in the queue table, then the private read end. Returns `granted`, the permission
// steps' result, or -1 when an open failed (a read end already opened stays stored).
int32 open_ends(const char *func, int32 index, const char *path, int32 granted) {
  const int rd_fd = zamto::open_fifo_at(path, kReadOpenFlags);
  const int rd_err = errno;
  ZLOG_DEBUG("OS API: %s open pipe for read name = %s, fd = %d\n", func, path, rd_fd);
  if (rd_fd < 0) {
    ZLOG_ERROR("OS API: %s open pipe for read failed: name = %s, err = %d\n", func, path,
               rd_err);
    return -1;
  }
  zamto_os_data.msg_queue_rd_fd[index] = rd_fd;

  // From the read end, not the path: whatever lies at the path by now, this is the same pipe.
  const int wr_fd = zamto::reopen_end(rd_fd, kWriteOpenFlags);
  const int wr_err = errno;
  ZLOG_DEBUG("OS API: %s open pipe for write name = %s, fd = %d\n", func, path, wr_fd);
  if (wr_fd < 0) {
    ZLOG_ERROR("OS API: %s open pipe for write failed: name = %s, err = %d\n", func, path,
               wr_err);
    return -1;
  }
  // One that a send opened before this creation leads to the pipe this creation replaced.
  replace_write_end(index, wr_fd);
  // Last: with descriptors short, the queue's own ends come first.
  rest_fd[index] = open_rest_end(func, path, rd_fd);
  return granted;
}

// Where a receive reads the rest of a record: the private non-blocking end, or the blocking one
// with a poll before each read when there is no private end.
struct RestEnd {
  int fd;
  bool polled;
};

RestEnd rest_end(int32 index) {
  if (rest_fd[index] != -1) return {rest_fd[index], false};
  return {zamto_os_data.msg_queue_rd_fd[index], true};
}

// Whether fd has bytes to read now; false also when the poll failed, with *err its error.
bool has_bytes(int fd, int *err) {
  for (;;) {
    struct pollfd waiting = {fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) *err = errno;
    return ready > 0 && (waiting.revents & POLLIN) != 0;
  }
}

// Reads up to `want` bytes that are already in the pipe, never waiting for more: a record is one
// write, so a sound record is there whole once its size word is, and so are all the bytes of a
// damaged writer. Retries interrupted calls. Returns the count read; *err is the error of the
// call that failed, 0 when none did (an empty pipe is no error).
size_t read_present(RestEnd end, unsigned char *buf, size_t want, int *err) {
  size_t got = 0;
  *err = 0;
  while (got < want) {
    if (end.polled && !has_bytes(end.fd, err)) break;
    const ssize_t n = read(end.fd, buf + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) *err = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Reads the `want` bytes of a record's rest: one read, which finds a sound record whole, and
// read_present for whatever a short or failed read left. Same results as read_present alone.
inline size_t read_rest(RestEnd end, unsigned char *buf, size_t want, int *err) {
  if (!end.polled) {
    const ssize_t n = read(end.fd, buf, want);
    if (n == static_cast<ssize_t>(want)) {
      *err = 0;
      return want;
    }
    if (n > 0) return static_cast<size_t>(n) + read_present(end, buf + n, want - n, err);
  }
  return read_present(end, buf, want, err);
}

// Consumes up to `count` bytes of a record that cannot be kept, as far as they are in the pipe,
// so that the next receive starts on the next record.
void drop_present(RestEnd end, size_t count) {
  unsigned char scratch[kScratchSize];
  int err;
  while (count > 0) {
    const size_t want = count < sizeof(scratch) ? count : sizeof(scratch);
    const size_t got = read_present(end, scratch, want, &err);
    count -= got;
    if (got < want) return;
  }
}

// A payload that a module may read whole, whichever of the two payload offsets it uses.
bool payload_fits(const zamto_msg_s_type *msg) {
  const uint32 room = msg->msg_size >= kMsgOverhead ? msg->msg_size - kMsgOverhead : 0;
  return msg->payload_size <= room;
}

// What is wrong with the record read into msg (size word and `got` of its `rest` bytes), logged
// under the receive's name, `func`, as a zamto_platform_trace_refusal; 0 when it is whole and
// sound. `err` is the error of the read that stopped short.
uint16 record_fault(const char *func, const zamto_msg_s_type *msg, size_t got, size_t rest,
                    int err) {
  if (got != rest) {
    // -1, as the read itself reports it, when a failed call read nothing.
    const int shown = got == 0 && err != 0 ? -1 : static_cast<int>(got);
    ZLOG_ERROR("0S API: %s msg size is corrupted, read out size = %d, expected size = %zu, "
               "err = %d, exit program\n",
               func, shown, rest, err);
    return ZAMTO_TRACE_SHORT_RECORD;
  }
  if (msg->padding != kWatermark) {
    ZLOG_ERROR("OS API: %s msg watermark altered, exit program\n", func);
    return ZAMTO_TRACE_BAD_WATERMARK;
  }
  if (!payload_fits(msg)) {
    ZLOG_ERROR("OS API: %s msg payload size = %u does not fit in msg size = %u, msg dropped\n",
               func, msg->payload_size, msg->msg_size);
    return ZAMTO_TRACE_BAD_PAYLOAD_SIZE;
  }
  return 0;
}

}  // namespace

extern "C" ZAMTO_API int32 zamto_msg_queue_module_init(void) {
  for (int32 i = 0; i < ZAMTO_MSG_QUEUE_COUNT; ++i) {
    zamto_os_data.msg_queue_rd_fd[i] = -1;
    zamto_os_data.msg_queue_wr_fd[i] = -1;
  }
  const int32 result = pthread_mutex_init(&zamto_os_data.msg_queue_mutex, nullptr);
  ZLOG_DEBUG("OS API: %s returned %d\n", __func__, result);
  return result;
}

namespace {

int32 create_queue(const char *func, uint32 queue_id) {
  ZLOG_DEBUG("OS API: %s for queue id = 0x%x\n", func, queue_id);
  const int32 index = zamto_msg_queue_get_index(queue_id);
  if (index < 0) return kEinval;

  char path[kPipePathSize];
  zamto::pipe_path(index, path);

  // A queue this process already holds keeps its pipe while the path still names it: senders
  // that have it open would go on writing into a pipe nobody reads, and closing it would raise
  // SIGPIPE in them. A pipe that lost its name reaches nobody new: its ends go, and the queue
  // is made anew at its path.
  const int held = zamto_os_data.msg_queue_rd_fd[index];
  if (held != -1) {
    if (zamto::path_names_pipe_of(path, held)) {
      ZLOG_WARN("OS API: %s queue id = 0x%x is already open in this process, its pipe is kept\n",
                func, queue_id);
      return zamto::grant_to_group(func, path);
    }
    ZLOG_WARN("OS API: %s queue id = 0x%x is open in this process on a pipe no longer at %s, "
              "it is made anew\n",
              func, queue_id, path);
    close_ends(index);
  }
  // One left from before a module init cleared the table belongs to a pipe no longer the queue's.
  close_end(rest_fd[index]);

  warn_if_read_elsewhere(func, queue_id, path);
  zamto::make_pipe(func, path);
  const int32 granted = zamto::grant_to_group(func, path);
  return open_ends(func, index, path, granted);
}

}  // namespace

extern "C" ZAMTO_API int32 zamto_msg_queue_create(uint32 queue_id) {
  const int32 result = create_queue(__func__, queue_id);
  zamto::trace_queue_created(queue_id, result);
  return result;
}

extern "C" ZAMTO_API zamto_msg_s_type *zamto_msg_alloc(uint32 src, uint32 dst, int32 msg_type,
                                                       uint32 payload_size, const char *file,
                                                       uint32 line) {
  if (payload_size > ZAMTO_MSG_MAX_PAYLOAD_SIZE) return nullptr;
  const uint32 size = payload_size + kMsgOverhead;
  auto *msg = static_cast<zamto_msg_s_type *>(zamto_malloc(size, file, line));
  if (msg == nullptr) return nullptr;
  memset(msg, 0, size);

  uint32 id;
  {
    zamto::MutexLock lock(zamto::queue_mutex);
    id = next_msg_id++;
  }
  msg->msg_size = size;
  msg->payload_size = payload_size;
  msg->msg_id = id;
  msg->src = src;
  msg->dst = dst;
  msg->msg_type = msg_type;
  msg->padding = kWatermark;
  ZLOG_DEBUG("OS API: %s, file %s, line %d: msg ptr = %p, msg id = %d, msg type %s, src = %d, "
             "dst = %d\n",
             __func__, file, static_cast<int>(line), static_cast<void *>(msg),
             static_cast<int>(id), zamto_get_msg_name(msg_type), static_cast<int>(src),
             static_cast<int>(dst));
  return msg;
}

extern "C" ZAMTO_API int32 zamto_msg_free(zamto_msg_s_type *msg, const char *file, uint32 line) {
  if (msg == nullptr) return 0;
  ZLOG_DEBUG("OS API: %s, %s, line number = %d, msg_ptr = %p, msg id = %d, msg_type = %s, "
             "src = %d, dst = %d\n",
             __func__, file, static_cast<int>(line), static_cast<void *>(msg),
             static_cast<int>(msg->msg_id), zamto_get_msg_name(msg->msg_type),
             static_cast<int>(msg->src), static_cast<int>(msg->dst));
  zamto_free(msg, __FILE__, __LINE__);
  return 0;
}

namespace {

// The checks a record passes before it is written, logged under the send's name, `func`: false
// for a null record; a record too large, too small or with an altered watermark ends the process.
bool sendable(const char *func, const zamto_msg_s_type *msg) {
  if (msg == nullptr) {
    ZLOG_ERROR("OS API: %s try to send msg with null pointer, ignore \n", func);
    return false;
  }
  if (msg->msg_size > ZAMTO_MSG_MAX_SIZE) {
    ZLOG_ERROR("OS API: %s msg size is greater than PIPE_BUF, exit program\n", func);
    ZAMTO_ASSERT(0);
  }
  // Fewer bytes than a header would leave the pipe off a record boundary for every later
  // record, whoever sent it.
  if (msg->msg_size < ZAMTO_MSG_HDR_SIZE) {
    ZLOG_ERROR("OS API: %s msg size = %d is smaller than the msg header, exit program\n", func,
               static_cast<int>(msg->msg_size));
    ZAMTO_ASSERT(0);
  }
  if (msg->padding != kWatermark) {
    ZLOG_ERROR("OS API: %s msg watermark altered, padding = 0x%llx, exit program\n", func,
               static_cast<unsigned long long>(msg->padding));
    ZAMTO_ASSERT(0);
  }
  return true;
}

// Writes a checked record under the queue mutex; returns 0 or 22.
int send_record(const char *func, uint32 queue_id, const zamto_msg_s_type *msg) {
  const uint64 began = zamto::trace_began();
  int result;
  int err = 0;
  {
    zamto::MutexLock lock(zamto::queue_mutex);
    result = write_to_queue(func, queue_id, msg, &err);
  }
  zamto::trace_send(began, queue_id, msg, result, err);
  ZLOG_DEBUG("OS API: %s zamto_msg_send on queue %d, msg type = %s done\n", func,
             static_cast<int>(queue_id), zamto_get_msg_name(msg->msg_type));
  return result;
}

}  // namespace

extern "C" ZAMTO_API int zamto_msg_send(uint32 queue_id, zamto_msg_s_type *msg) {
  if (!sendable(__func__, msg)) {
    zamto::trace_send(0, queue_id, nullptr, kEinval);
    return kEinval;
  }
  const int result = send_record(__func__, queue_id, msg);
  // Released only now: the memory mutex is never taken under the queue mutex.
  zamto_msg_free(msg, __FILE__, __LINE__);
  return result;
}

extern "C" ZAMTO_API zamto_msg_s_type *zamto_msg_receive(uint32 queue_id) {
  ZLOG_DEBUG("OS API: %s is called on msg queue %d\n", __func__, static_cast<int>(queue_id));
  const int32 index = zamto_msg_queue_get_index(queue_id);
  if (index < 0) {
    zamto::trace_refusal(queue_id, ZAMTO_TRACE_NO_SUCH_QUEUE);
    return nullptr;
  }
  const int fd = zamto_os_data.msg_queue_rd_fd[index];
  if (fd == -1) {
    ZLOG_ERROR("OS API: %s msg write found -1 for rdfd, exit program\n", __func__);
    zamto::trace_refusal(queue_id, ZAMTO_TRACE_NOT_CREATED);
    return nullptr;
  }

  const RestEnd end = rest_end(index);
  uint32 size_word = 0;
  errno = 0;  // so that a bad size word read whole reports no stale error
  // Not retried on EINTR: a receive whose wait a signal interrupts returns null, and the module
  // decides whether to wait again.
  const ssize_t head = read(fd, &size_word, sizeof(size_word));
  const int head_err = errno;
  const uint64 began = zamto::trace_began();
  const bool head_ok = head == static_cast<ssize_t>(sizeof(size_word));
  if (!head_ok || size_word > ZAMTO_MSG_MAX_SIZE || size_word < ZAMTO_MSG_HDR_SIZE) {
    ZLOG_ERROR("OS API: %s failed to read out msg size, read_len = %d, msg_size = %d, err = %d, "
               "exit program\n",
               __func__, static_cast<int>(head), static_cast<int>(size_word), head_err);
    // Too short for a header: its own rest goes, so that the next receive starts after it.
    if (head_ok && size_word > sizeof(size_word) && size_word < ZAMTO_MSG_HDR_SIZE)
      drop_present(end, size_word - sizeof(size_word));
    zamto::trace_refusal(queue_id, ZAMTO_TRACE_BAD_SIZE, head_err);
    return nullptr;
  }

  // From here this receive owns the record: all of its bytes are consumed, kept or not.
  const size_t rest = size_word - sizeof(size_word);
  auto *msg = static_cast<zamto_msg_s_type *>(zamto_malloc(size_word, __FILE__, __LINE__));
  if (msg == nullptr) {
    drop_present(end, rest);
    zamto::trace_refusal(queue_id, ZAMTO_TRACE_NO_MEMORY);
    return nullptr;
  }
  msg->msg_size = size_word;
  int rest_err;
  unsigned char *const body = reinterpret_cast<unsigned char *>(msg) + sizeof(size_word);
  const size_t got = read_rest(end, body, rest, &rest_err);
  const uint16 fault = record_fault(__func__, msg, got, rest, rest_err);
  if (fault != 0) {
    zamto::trace_refusal(queue_id, fault, rest_err, msg);
    zamto_free(msg, __FILE__, __LINE__);
    return nullptr;
  }
  ZLOG_DEBUG("0S API: %s msg type = %s, msg id = %d\n", __func__,
             zamto_get_msg_name(msg->msg_type), static_cast<int>(msg->msg_id));
  zamto::trace_receive(began, queue_id, msg);
  return msg;
}

// The message header is also the pipe's wire format: pin it on every ABI.
static_assert(sizeof(zamto_msg_s_type) == ZAMTO_MSG_HDR_SIZE, "32-byte message header");
static_assert(offsetof(zamto_msg_s_type, payload_size) == 4, "");
static_assert(offsetof(zamto_msg_s_type, msg_id) == 8, "");
static_assert(offsetof(zamto_msg_s_type, src) == 12, "");
static_assert(offsetof(zamto_msg_s_type, dst) == 16, "");
static_assert(offsetof(zamto_msg_s_type, msg_type) == 20, "");
static_assert(offsetof(zamto_msg_s_type, padding) == 24, "");
