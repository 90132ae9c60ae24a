// msg_queue.cpp - message queues: one named pipe per queue, message records, send and receive.
//
// The pipe stream is the record itself, header first, exactly as it lies in memory. A send is one
// non-blocking write of at most PIPE_BUF bytes, so writers never interleave and the receiver
// always finds whole records; a receive reads the size word, then the rest of the record
// straight into the block it returns.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"

namespace {

// Seals every record; the same value in every process, since it is compiled in.
constexpr uint64 kWatermark = 0x5A4D5347u;  // high half zero
static_assert(kWatermark != 0 && (kWatermark >> 32) == 0, "low half only");

constexpr uint32 kMsgOverhead = 40;  // header plus the 8 bytes before a module's payload
constexpr size_t kPipePathSize = 64;
constexpr mode_t kPipeMode = 0660;
constexpr int kReadOpenFlags = O_RDWR;  // a reader that is also a writer never sees end of file
constexpr int kWriteOpenFlags = O_WRONLY | O_NONBLOCK;  // a send never waits for room
constexpr int kEinval = 22;

static_assert(ZAMTO_MSG_MAX_SIZE <= PIPE_BUF, "a record must be one atomic pipe write");
static_assert(ZAMTO_MSG_MAX_PAYLOAD_SIZE + kMsgOverhead == ZAMTO_MSG_MAX_SIZE, "");

// Guarded by the queue mutex.
uint32 next_msg_id = 0;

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

// The prefix followed by the index, cut to 63 characters when longer.
void pipe_path(int32 index, char (&path)[kPipePathSize]) {
  const char *prefix = zamto_conf.PIPE_NAME_PREFIX;
  // The prefix is an exported field: never read past it, even if a module left it unterminated.
  const int prefix_len = static_cast<int>(strnlen(prefix, sizeof(zamto_conf.PIPE_NAME_PREFIX)));
  if (snprintf(path, sizeof(path), "%.*s%d", prefix_len, prefix, static_cast<int>(index)) < 0)
    path[0] = '\0';
}

// Opens the queue's pipe for a send; logs the outcome at gate 4 under the caller's name.
int open_for_write(const char *func, const char *path) {
  const int fd = open(path, kWriteOpenFlags);
  const int err = errno;
  ZLOG_DEBUG("OS API: %s open pipe for write name = %s, fd = %d\n", func, path, fd);
  errno = err;
  return fd;
}

// One write of the whole record; true only when every byte went in. On failure logs the line
// that ends in `outcome` with the write's result and errno.
bool write_record(int fd, const zamto_msg_s_type *msg, const char *outcome) {
  const ssize_t written = write(fd, msg, msg->msg_size);
  if (written == static_cast<ssize_t>(msg->msg_size)) return true;
  const int err = errno;
  ZLOG_ERROR("OS API: %s msg write failed, write_len = %d, expected len = %d, err= %d, %s\n",
             "zamto_msg_send", static_cast<int>(written), static_cast<int>(msg->msg_size), err,
             outcome);
  return false;
}

// Writes the record to the queue, reopening the pipe once after a failed write. Called with the
// queue mutex held; returns 0 or 22.
int write_to_queue(uint32 queue_id, const zamto_msg_s_type *msg) {
  const int32 index = zamto_msg_queue_get_index(queue_id);
  if (index < 0) return kEinval;

  int32 &wr_fd = zamto_os_data.msg_queue_wr_fd[index];
  if (wr_fd != -1) {
    if (write_record(wr_fd, msg, "pipe will be re-opened")) return 0;
    close(wr_fd);
    wr_fd = -1;
  }

  char path[kPipePathSize];
  pipe_path(index, path);
  const int fd = open_for_write("zamto_msg_send", path);
  if (fd < 0) {
    ZLOG_ERROR("OS API: %s msg write found -1 for wrfd for queue %d, silent ignore \n",
               "zamto_msg_send", static_cast<int>(queue_id));
    return kEinval;
  }
  if (!write_record(fd, msg, "ignore")) {
    close(fd);
    return kEinval;
  }
  wr_fd = fd;
  return 0;
}

// Consumes what is left of a record whose size word is too small to hold a header, so that the
// next receive starts on a record boundary.
void drop_rest_of_short_record(int fd, uint32 size_word) {
  if (size_word < sizeof(uint32)) return;
  unsigned char rest[ZAMTO_MSG_HDR_SIZE];
  (void)read(fd, rest, size_word - sizeof(uint32));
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

extern "C" ZAMTO_API int32 zamto_msg_queue_create(uint32 queue_id) {
  ZLOG_DEBUG("OS API: %s for queue id = 0x%x\n", __func__, queue_id);
  const int32 index = zamto_msg_queue_get_index(queue_id);
  if (index < 0) return kEinval;

  char path[kPipePathSize];
  pipe_path(index, path);

  // A pipe left by an earlier run may hold stale records: always start from a fresh one.
  if (remove(path) != 0)
    ZLOG_ERROR("OS API: %s failed to remove pipe %s, err = %d, ignore \n", __func__, path, errno);
  if (mkfifo(path, kPipeMode) != 0)
    ZLOG_ERROR("OS API: %s failed to create pipe %s, err = %d, ignore \n", __func__, path, errno);

  // mkfifo is subject to the file-creation mask; chmod is not.
  int32 result = chmod(path, kPipeMode);
  if (result != 0)
    ZLOG_ERROR("OS API: %s failed to change mode for %s, error = %d\n", __func__, path, errno);

  errno = 0;  // getgrnam leaves errno alone when the group simply does not exist
  const struct group *gps = getgrnam("gps");
  if (gps != nullptr) {
    const gid_t gid = gps->gr_gid;
    result = chown(path, static_cast<uid_t>(-1), gid);
    if (result != 0)
      ZLOG_ERROR("OS API: %s chown for pipe failed, gid = %d, result = %d, error code = %d\n",
                 __func__, static_cast<int>(gid), result, errno);
  } else {
    ZLOG_ERROR("OS API: %s getgrnam for gps failed, error code = %d\n", __func__, errno);
  }

  const int rd_fd = open(path, kReadOpenFlags);
  const int rd_err = errno;
  ZLOG_DEBUG("OS API: %s open pipe for read name = %s, fd = %d\n", __func__, path, rd_fd);
  if (rd_fd < 0) {
    ZLOG_ERROR("OS API: %s open pipe for read failed: name = %s, err = %d\n", __func__, path,
               rd_err);
    return -1;
  }
  zamto_os_data.msg_queue_rd_fd[index] = rd_fd;

  const int wr_fd = open_for_write(__func__, path);
  if (wr_fd < 0) {
    ZLOG_ERROR("OS API: %s open pipe for write failed: name = %s, err = %d\n", __func__, path,
               errno);
    return -1;
  }
  zamto_os_data.msg_queue_wr_fd[index] = wr_fd;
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
    zamto::MutexLock lock(zamto_os_data.msg_queue_mutex);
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

extern "C" ZAMTO_API int zamto_msg_send(uint32 queue_id, zamto_msg_s_type *msg) {
  if (msg == nullptr) {
    ZLOG_ERROR("OS API: %s try to send msg with null pointer, ignore \n", __func__);
    return kEinval;
  }
  if (msg->msg_size > ZAMTO_MSG_MAX_SIZE) {
    ZLOG_ERROR("OS API: %s msg size is greater than PIPE_BUF, exit program\n", __func__);
    ZAMTO_ASSERT(0);
  }
  // Fewer bytes than a header would leave the pipe off a record boundary for every later
  // record, whoever sent it.
  if (msg->msg_size < ZAMTO_MSG_HDR_SIZE) {
    ZLOG_ERROR("OS API: %s msg size = %d is smaller than the msg header, exit program\n",
               __func__, static_cast<int>(msg->msg_size));
    ZAMTO_ASSERT(0);
  }
  if (msg->padding != kWatermark) {
    ZLOG_ERROR("OS API: %s msg watermark altered, padding = 0x%llx, exit program\n", __func__,
               static_cast<unsigned long long>(msg->padding));
    ZAMTO_ASSERT(0);
  }

  int result;
  {
    zamto::MutexLock lock(zamto_os_data.msg_queue_mutex);
    result = write_to_queue(queue_id, msg);
  }
  ZLOG_DEBUG("OS API: %s zamto_msg_send on queue %d, msg type = %s done\n", __func__,
             static_cast<int>(queue_id), zamto_get_msg_name(msg->msg_type));
  // Released only now: the memory mutex is never taken under the queue mutex.
  zamto_msg_free(msg, __FILE__, __LINE__);
  return result;
}

extern "C" ZAMTO_API zamto_msg_s_type *zamto_msg_receive(uint32 queue_id) {
  ZLOG_DEBUG("OS API: %s is called on msg queue %d\n", __func__, static_cast<int>(queue_id));
  const int32 index = zamto_msg_queue_get_index(queue_id);
  if (index < 0) return nullptr;
  const int fd = zamto_os_data.msg_queue_rd_fd[index];
  if (fd == -1) {
    ZLOG_ERROR("OS API: %s msg write found -1 for rdfd, exit program\n", __func__);
    return nullptr;
  }

  uint32 size_word = 0;
  errno = 0;  // so that a bad size word read whole reports no stale error
  const ssize_t head = read(fd, &size_word, sizeof(size_word));
  const int head_err = errno;
  const bool head_ok = head == static_cast<ssize_t>(sizeof(size_word));
  if (!head_ok || size_word > ZAMTO_MSG_MAX_SIZE || size_word < ZAMTO_MSG_HDR_SIZE) {
    ZLOG_ERROR("OS API: %s failed to read out msg size, read_len = %d, msg_size = %d, err = %d, "
               "exit program\n",
               __func__, static_cast<int>(head), static_cast<int>(size_word), head_err);
    if (head_ok && size_word < ZAMTO_MSG_HDR_SIZE) drop_rest_of_short_record(fd, size_word);
    return nullptr;
  }

  auto *msg = static_cast<zamto_msg_s_type *>(zamto_malloc(size_word, __FILE__, __LINE__));
  if (msg == nullptr) return nullptr;
  msg->msg_size = size_word;
  const size_t rest = size_word - sizeof(size_word);
  errno = 0;
  const ssize_t got = read(fd, reinterpret_cast<unsigned char *>(msg) + sizeof(size_word), rest);
  const int rest_err = errno;
  if (got != static_cast<ssize_t>(rest)) {
    ZLOG_ERROR("0S API: %s msg size is corrupted, read out size = %d, expected size = %zu, "
               "err = %d, exit program\n",
               __func__, static_cast<int>(got), rest, rest_err);
    zamto_free(msg, __FILE__, __LINE__);
    return nullptr;
  }
  if (msg->padding != kWatermark) {
    ZLOG_ERROR("OS API: %s msg watermark altered, exit program\n", __func__);
    zamto_free(msg, __FILE__, __LINE__);
    return nullptr;
  }
  ZLOG_DEBUG("0S API: %s msg type = %s, msg id = %d\n", __func__,
             zamto_get_msg_name(msg->msg_type), static_cast<int>(msg->msg_id));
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
