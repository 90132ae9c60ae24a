// fault_injector.h - fails the Nth call of one platform function made from inside the library.
//
// The stand-ins are defined in the workload executable and take the library's calls (symbol
// interposition). Only calls whose return address lies in the library's code count; calls from
// the C runtime, liblog or the test itself never do. Armed in one process only (the one that
// armed it), so that a forked peer runs clean.
#ifndef ZAMTO_FAULT_INJECTOR_H
#define ZAMTO_FAULT_INJECTOR_H

#include <stdint.h>

#include <string>
#include <vector>

namespace fault {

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

// Connects to the library's built-in alarm socket path go to `path` instead.
void redirect_alarm_service(const std::string &path);

}  // namespace fault

#endif  // ZAMTO_FAULT_INJECTOR_H
