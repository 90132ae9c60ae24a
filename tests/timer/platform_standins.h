// platform_standins.h - what the timer and alarm tests arm in the alarm client's platform calls
// in their own process. The stand-ins are defined in the test executable and take the library's
// calls; unarmed, they forward to the real ones, and connects to the built-in alarm path go
// where the kit's redirect_alarm_service (standin.h) says.
#ifndef ZAMTO_TEST_TIMER_PLATFORM_STANDINS_H
#define ZAMTO_TEST_TIMER_PLATFORM_STANDINS_H

#include <sys/socket.h>

namespace zamto_test {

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

}  // namespace zamto_test

#endif  // ZAMTO_TEST_TIMER_PLATFORM_STANDINS_H
