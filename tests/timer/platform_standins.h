// platform_standins.h - what the timer and alarm tests arm in the platform calls of their own
// process. The stand-ins are defined in the test executable and take the library's calls;
// unarmed, they forward to the real ones.
#ifndef ZAMTO_TEST_TIMER_PLATFORM_STANDINS_H
#define ZAMTO_TEST_TIMER_PLATFORM_STANDINS_H

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <string>
#include <vector>

namespace zamto_test {

// The library's alarm socket path, which no test can bind on a host.
extern const char kBuiltInAlarmPath[];

// Connects to the built-in alarm path go to `path` instead. Until a test calls this they go to a
// path where nothing can listen, so no test ever reaches a real alarm service.
void redirect_alarm_service(const std::string &path);
// What the last connect to the built-in path passed as its address length.
socklen_t last_alarm_address_length();
// After the next successful connect to the built-in path, `listener` accepts it and closes the
// accepted end at once: the service hangs up before the request is written.
void hang_up_next_alarm_connect(int listener);

// The next socket call fails with err.
void fail_next_socket(int err);
// Calls of socket() so far, and the arguments of the last one.
int socket_call_count();
struct SocketArgs {
  int domain, type, protocol;
};
SocketArgs last_socket_args();

// The next reads of CLOCK_MONOTONIC by `thread` return these readings, one each, in order;
// reads by other threads, and reads after the last one, see the real clock.
void program_monotonic(pthread_t thread, const std::vector<struct timespec> &readings);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_TIMER_PLATFORM_STANDINS_H
