// platform_standins.h - failures and answers that the queue tests arm in the platform calls of
// their own process (the stand-ins are defined in the test executable and take the library's
// calls; unarmed, they forward to the real ones).
#ifndef ZAMTO_TEST_PLATFORM_STANDINS_H
#define ZAMTO_TEST_PLATFORM_STANDINS_H

#include <sys/types.h>

#include <vector>

namespace zamto_test {

enum class GpsGroup { kReal, kMissing, kPresent };
// What getgrnam("gps") answers; kPresent gives a group with gid `gid`.
void set_gps_group(GpsGroup answer, gid_t gid = 0);
// The next fchown fails with `err` (0: fchown works).
void fail_next_chown(int err);
// The owner and group the last fchown asked for.
uid_t last_chown_owner();
gid_t last_chown_group();
// The next open whose flags are exactly `flags` fails with `err`.
void fail_next_open(int flags, int err);
// The next mkfifo makes a regular file at its path instead, as a process racing the creation
// could, and reports success.
void plant_file_at_next_fifo();
// The flags of every open of a queue pipe ("zamto_pipe_" in its path), in order.
std::vector<int> pipe_open_flags();

}  // namespace zamto_test

#endif  // ZAMTO_TEST_PLATFORM_STANDINS_H
