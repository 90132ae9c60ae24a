// fault_arms.h - the stand-in kit's fault arms: fail the Nth call of one platform function made
// from inside the library.
//
// Every stand-in of the kit asks should_fail() first. Only calls from the library's code count;
// calls from the C runtime, liblog or the test itself never do. Armed in one process only (the
// one that armed it), so that a forked peer runs clean.
#ifndef ZAMTO_TEST_FAULT_ARMS_H
#define ZAMTO_TEST_FAULT_ARMS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace fault {

enum Function {
  kMalloc, kOpen, kRead, kWrite, kClose, kFstat, kLstat, kMkfifo, kChmod, kFchownat, kGetgrnam,
  kSocket, kConnect, kSend, kPthreadCreate, kMutexInit, kCondInit, kCondattrSetclock,
  kClockGettime, kFdopen, kFunctionCount
};

// The functions the sweep can fail, by the names the sweep uses.
const std::vector<std::string> &function_names();

// From now on, in this process, counts the library's calls of `function` and fails call number
// `nth` (1 is the first; 0 only counts). False for a name not in function_names().
bool arm(const std::string &function, uint64_t nth);
// Stops failing and counting.
void disarm();
uint64_t calls();  // calls counted since arm()
bool fired();      // whether the armed call was reached and failed
int failed_open_flags();  // the flags of the open that was failed, -1 when none was

// In a stand-in of `function` (return_address: its __builtin_return_address(0)): true when this
// call is the one to fail.
bool should_fail(Function function, const void *return_address);
// In the open stand-in, once should_fail() has failed an open with these flags.
void note_failed_open(int flags);

}  // namespace fault

#endif  // ZAMTO_TEST_FAULT_ARMS_H
