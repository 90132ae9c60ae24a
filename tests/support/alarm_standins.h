// alarm_standins.h - the stand-in kit's alarm client calls: socket, connect and send, with what
// the timer and alarm tests arm in them beside the fault arms. Connects to the built-in alarm
// path go where redirect_alarm_service (standin.h) says, unless the requests are taken here.
#ifndef ZAMTO_TEST_ALARM_STANDINS_H
#define ZAMTO_TEST_ALARM_STANDINS_H

#include <stddef.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace zamto_test {

// What the last connect to the built-in path passed as its address length.
socklen_t last_alarm_address_length();
// After the next successful connect to the built-in path, `listener` accepts it and closes the
// accepted end at once: the service hangs up before the request is written.
void hang_up_next_alarm_connect(int listener);

// Calls of socket() so far, and the arguments of the last one.
int socket_call_count();
struct SocketArgs {
  int domain, type, protocol;
};
SocketArgs last_socket_args();

// From now on a connect to the built-in path succeeds without a service, and the request sent
// on it is kept here instead.
void take_alarm_requests();
// The requests taken so far, in order.
std::vector<std::string> wakeup_requests();
// Waits until at least n requests were taken; false after a generous bound.
bool wait_for_wakeup_requests(size_t n);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_ALARM_STANDINS_H
