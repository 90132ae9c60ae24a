// file_standins.h - the stand-in kit's files, pipes and groups: answers and failures a test arms
// in open, read, write, mkfifo, fchownat and getgrnam, beside the fault arms of every file call.
#ifndef ZAMTO_TEST_FILE_STANDINS_H
#define ZAMTO_TEST_FILE_STANDINS_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace zamto_test {

enum class GpsGroup { kReal, kMissing, kPresent };
// What getgrnam("gps") answers; kPresent gives a group with gid `gid`.
void set_gps_group(GpsGroup answer, gid_t gid = 0);
// The next group change (fchownat) fails with `err` (0: it works).
void fail_next_chown(int err);
// The owner and group the last group change asked for.
uid_t last_chown_owner();
gid_t last_chown_group();
// The next open whose flags are exactly `flags` fails with `err`.
void fail_next_open(int flags, int err);
// The next mkfifo makes a regular file at its path instead, as a process racing the creation
// could, and reports success.
void plant_file_at_next_fifo();
// The next mkfifo makes a symlink to `target` at its path instead, and reports success.
void plant_symlink_at_next_fifo(const std::string &target);
// The flags of every open of a queue pipe ("zamto_pipe_" in its path, or in what the
// /proc/self/fd name opened resolves to), in order.
std::vector<int> pipe_open_flags();

enum class ReadFault { kInterrupted, kOneByte };
// The next read that asks for more than a size word fails with EINTR before reading anything, or
// reads a single byte.
void fault_next_read(ReadFault fault);

// The next write of exactly `count` bytes from a thread other than the caller's first calls
// `watcher` (once).
void watch_next_write(size_t count, void (*watcher)());

}  // namespace zamto_test

#endif  // ZAMTO_TEST_FILE_STANDINS_H
