// fault_arms.h - the stand-in kit's fault arms: one call arms any stand-in to fail the Nth call of
// its platform function made from inside the library, or every call from the Nth on, optionally
// only the calls whose flags, size or clock match.
//
// Only calls from the library's code count; calls from the C runtime, liblog or the test itself
// never do. An arm holds in the process that armed it only, so that a forked peer runs clean, and
// until it is disarmed or the process ends (each test case has a process of its own). Several arms
// may hold at once, of one function or of several: each counts the calls it matches, and a call
// fails when any of them fails it.
#ifndef ZAMTO_TEST_FAULT_ARMS_H
#define ZAMTO_TEST_FAULT_ARMS_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace fault {

enum Call {
  kMalloc, kOpen, kRead, kWrite, kClose, kFstat, kLstat, kMkfifo, kChmod, kFchownat, kGetgrnam,
  kSocket, kConnect, kSend, kPthreadCreate, kMutexInit, kCondInit, kCondattrSetclock,
  kClockGettime, kFdopen, kAttrInit, kAttrSetstacksize, kCallCount
};

// The calls the fault sweep fails, by their platform names, and the error the sweep fails each
// with (the one the platform gives most often).
const std::vector<std::string> &swept_call_names();
bool swept_call_named(const std::string &name, Call &call, int &err);

// Which calls of the armed function an arm counts, by the one argument that tells them apart: an
// open's flags, the size a malloc, read or write asks for, the clock a clock_gettime reads.
struct Matcher {
  enum Kind { kAny, kFlagsInclude, kAccessMode, kEquals, kAbove } kind = kAny;
  long value = 0;
};
Matcher with_flags(int flags);      // opens whose flags include all of these
Matcher opened_for(int access);     // opens of a file (not O_PATH) for O_RDONLY, O_WRONLY, O_RDWR
Matcher of_size(size_t size);       // a malloc of exactly this size
Matcher larger_than(size_t size);   // a read or write of more than this
Matcher of_clock(clockid_t clock);  // reads of this clock

// Which of the counted calls fail: number `first` (1 is the first; 0 none, the arm only counts),
// or with from() every one from `first` on.
struct Nth {
  constexpr Nth(uint64_t n) : first(n) {}  // implicit: a plain number is the common case
  uint64_t first;
  bool onwards = false;
};
Nth from(uint64_t first);

// What a failed call does: returns its failure with this errno (a plain number is the common
// case), or what a short read or a process racing a creation would leave.
struct Outcome {
  enum Kind { kError, kShortRead, kPlantedFile, kPlantedSymlink };
  constexpr Outcome(int err) : error(err) {}  // implicit: a plain errno is the common case
  Kind kind = kError;
  int error = 0;
  char target[256] = {};  // of a planted symlink
};
// A read that gets one byte of what it asked for.
Outcome short_read();
// A mkfifo that makes a regular file at its path, or a symlink to `target`, and reports success.
Outcome planted_file();
Outcome planted_symlink(const std::string &target);

// One arm, for its counts; copies refer to the same arm.
class Arm {
 public:
  uint64_t calls() const;   // calls counted since it was armed
  bool fired() const;       // whether it failed a call
  long failed_argument() const;  // the matched argument of the first call it failed; -1: none
  void disarm() const;      // stops failing and counting; the counts stay
 private:
  friend Arm arm(Call, Nth, Outcome, Matcher);
  explicit Arm(int slot) : slot_(slot) {}
  int slot_;
};

// From now on, in this process, counts the library's calls of `call` that `matcher` matches and
// fails the `nth` of them with `outcome`. Ends the process when the library is not loaded.
Arm arm(Call call, Nth nth, Outcome outcome, Matcher matcher = Matcher());

// In a stand-in of `call` (return_address: its __builtin_return_address(0); argument: what a
// matcher tests): what the call does instead, or null when it goes ahead.
const Outcome *outcome_of(Call call, const void *return_address, long argument = 0);

}  // namespace fault

// In a stand-in that fails with -1 and errno: so fails when an arm fails this call.
#define ZAMTO_FAULT_RETURN(call, argument)                                      \
  if (const fault::Outcome *outcome =                                           \
          fault::outcome_of(call, __builtin_return_address(0), argument)) {     \
    errno = outcome->error;                                                     \
    return -1;                                                                  \
  }
// In a stand-in that returns its error, as the thread calls do.
#define ZAMTO_FAULT_RETURN_ERROR(call)                                                       \
  if (const fault::Outcome *outcome = fault::outcome_of(call, __builtin_return_address(0))) \
  return outcome->error

#endif  // ZAMTO_TEST_FAULT_ARMS_H
