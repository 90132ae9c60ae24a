// alarm_server.h - the listening socket of zamto-alarmd and its loop over the clients.
#ifndef ZAMTO_ALARMD_ALARM_SERVER_H
#define ZAMTO_ALARMD_ALARM_SERVER_H

#include <signal.h>

#include <string>

namespace alarmd {

struct ServerOptions {
  std::string socket_path;
  int max_clients;          // open connections read at the same time; a newer one takes the
                            // place of the one read longest
  int client_timeout_s;     // a connection that has not ended by then is refused and closed
};

// Listens on the path (its folder must exist), replacing a socket file that no one listens on
// any more. Returns the listening descriptor, or -1 with the reason on
// stderr.
int listen_on(const std::string &path);

// Serves the clients of `listener` until `stop` is set by a signal handler of one of the
// signals blocked in the caller; prints one line per request on stdout. Returns true when
// stopped, false (the reason on stderr) when waiting for clients failed.
bool serve(int listener, const ServerOptions &options, const volatile sig_atomic_t &stop,
           const sigset_t &wait_mask);

}  // namespace alarmd

#endif  // ZAMTO_ALARMD_ALARM_SERVER_H
