// zamto-alarmd - the alarm service of a development host. Listens on a local stream socket,
// reads each connection to its end and prints the wake-up it asks for; arms nothing.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "alarm_server.h"

namespace {

constexpr char kDefaultSocketPath[] = "/dev/socket/location/mq/alarm_svc";
constexpr int kDefaultMaxClients = 64;
constexpr int kDefaultClientTimeoutS = 5;

volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int) { stop_requested = 1; }

void print_usage(FILE *out) {
  fprintf(out,
          "Usage: zamto-alarmd [--socket PATH] [--max-clients N] [--client-timeout SECONDS]\n"
          "\n"
          "The alarm service of a development host. Listens on the local stream socket PATH\n"
          "(default %s), creating its folder if it can,\n"
          "and reads every connection to its end. A request is the wake-up interval in\n"
          "milliseconds as 1 to 10 decimal digits, ended by the client closing the connection.\n"
          "For each request one line goes to standard output, flushed at once:\n"
          "  TIME wake-up in N ms at monotonic M ms\n"
          "with TIME the wall clock in UTC and M the monotonic clock's milliseconds at which the\n"
          "device is asked to be awake. Anything else, an empty request included, is printed as\n"
          "  TIME refused \"TEXT\": REASON\n"
          "and the service goes on. At most N clients (default %d) are read at a time, so a\n"
          "client that sends nothing or never closes blocks no one; one that has not closed\n"
          "within SECONDS (default %d) is refused and closed. Nothing is armed: the host never\n"
          "sleeps.\n"
          "\n"
          "SIGINT and SIGTERM remove the socket file and end the service with status 0.\n"
          "  --socket PATH            listen on PATH\n"
          "  --max-clients N          read at most N connections at a time (1 or more)\n"
          "  --client-timeout SECONDS close a connection that has not ended by then (1 or more)\n"
          "  --help                   show this text\n",
          kDefaultSocketPath, kDefaultMaxClients, kDefaultClientTimeoutS);
}

bool parse_positive(const char *text, int *value) {
  char *end = nullptr;
  const long parsed = strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 1 || parsed > 1000000) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// Fills options from the command line; false (usage on stderr) on anything unknown.
bool parse_options(int argc, char **argv, alarmd::ServerOptions *options, bool *help) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      *help = true;
      return true;
    }
    const bool has_value = i + 1 < argc;
    if (arg == "--socket" && has_value) {
      options->socket_path = argv[++i];
    } else if (arg == "--max-clients" && has_value) {
      if (!parse_positive(argv[++i], &options->max_clients)) return false;
    } else if (arg == "--client-timeout" && has_value) {
      if (!parse_positive(argv[++i], &options->client_timeout_s)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // Standard output may be a pipe: every line must leave at once.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  alarmd::ServerOptions options{kDefaultSocketPath, kDefaultMaxClients, kDefaultClientTimeoutS};
  bool help = false;
  if (!parse_options(argc, argv, &options, &help)) {
    print_usage(stderr);
    return 2;
  }
  if (help) {
    print_usage(stdout);
    return 0;
  }

  // The stop signals stay blocked except inside the wait, so none is lost between the check of
  // the flag and the wait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigset_t wait_mask;
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const int listener = alarmd::listen_on(options.socket_path);
  if (listener < 0) return 1;
  printf("zamto-alarmd: listening on %s\n", options.socket_path.c_str());

  alarmd::serve(listener, options, stop_requested, wait_mask);

  close(listener);
  unlink(options.socket_path.c_str());
  printf("zamto-alarmd: stopped\n");
  return 0;
}
