// file_standins.h - the stand-in kit's files, pipes and groups: the gps group a test gives, what
// it watches or records, beside the fault arms (fault_arms.h) of every file call, which include
// short reads and files planted at a mkfifo's path.
#ifndef ZAMTO_TEST_FILE_STANDINS_H
#define ZAMTO_TEST_FILE_STANDINS_H

#include <stddef.h>
#include <sys/types.h>

namespace zamto_test {

enum class GpsGroup { kReal, kMissing, kPresent };
// What getgrnam("gps") answers; kPresent gives a group with gid `gid`.
void set_gps_group(GpsGroup answer, gid_t gid = 0);
// The owner and group the last group change (fchownat) asked for.
uid_t last_chown_owner();
gid_t last_chown_group();

// The next write of exactly `count` bytes from a thread other than the caller's first calls
// `watcher` (once).
void watch_next_write(size_t count, void (*watcher)());

}  // namespace zamto_test

#endif  // ZAMTO_TEST_FILE_STANDINS_H
