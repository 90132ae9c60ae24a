// zamto-alarmd - the alarm service of a development host. Listens on a local stream socket,
// reads each connection to its end and prints the wake-up it asks for; arms nothing.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "alarm_server.h"
#include "zamto_platform.h"
#include "zamto_tool_cli.h"

namespace {

constexpr int kDefaultMaxClients = 64;
constexpr int kDefaultClientTimeoutS = 5;
constexpr long kMaxOptionValue = 1000000;

constexpr char kHelp[] =
    "Usage: zamto-alarmd [--socket PATH] [--max-clients N] [--client-timeout SECONDS]\n"
    "The alarm service of a development host: prints every wake-up request it gets.\n"
    "\n"
    "Listens on the local stream socket PATH and reads every connection to its end. The\n"
    "default PATH is ZAMTO_ALARM_SOCKET from the environment, else the build's default\n"
    "(/dev/socket/location/mq/alarm_svc unless configured otherwise); its folder must\n"
    "exist. A request is the wake-up\n"
    "interval in milliseconds as 1 to 10 decimal digits, ended by the client closing the\n"
    "connection. For each request one line goes to standard output, flushed at once:\n"
    "  TIME wake-up in N ms at monotonic M ms\n"
    "with TIME the wall clock in UTC and M the monotonic clock's milliseconds at which the\n"
    "device is asked to be awake. Anything else, an empty request included, is printed as\n"
    "  TIME refused \"TEXT\": REASON\n"
    "and the service goes on. A request that is whole when its connection is accepted is\n"
    "answered at once. At most N other clients (default 64) are read at a time, so a\n"
    "client that sends nothing or never closes blocks no one: when all N are taken, the\n"
    "one read longest is refused and closed for the newer connection, and one that has\n"
    "not closed within SECONDS (default 5) is refused and closed. Out of descriptors, the\n"
    "service says so once and accepts again when a connection ends. Nothing is armed: the\n"
    "host never sleeps. SIGINT and SIGTERM remove the socket file and end the service with\n"
    "status 0.\n"
    "\n"
    "Options:\n"
    "  --socket PATH             listen on PATH\n"
    "  --max-clients N           read at most N connections at a time (1 or more)\n"
    "  --client-timeout SECONDS  close a connection that has not ended by then (1 or more)\n"
    "  -h, --help                show this text\n"
    "  --version                 show the version\n"
    "\n"
    "Exit status: 0 stopped by a signal, 1 the socket cannot be set up, 2 wrong usage.\n";

constexpr zamto_tool::Tool kTool = {"zamto-alarmd", kHelp};

// Set by the handler and not cleared again, so a stop request, once made, stays in force until the
// program ends.
volatile sig_atomic_t stop_requested = 0;

// Nothing but the flag is touched here: printf is not async-signal-safe, so the message and the
// removal of the socket file are left to main.
void on_stop_signal(int) { stop_requested = 1; }

// Fills options from the command line; the caller stops when cli.finished().
void parse_options(zamto_tool::CommandLine &cli, alarmd::ServerOptions *options) {
  while (cli.next()) {
    if (!cli.is_option()) {
      cli.usage_error("unexpected argument %s", cli.arg());
    } else if (cli.is("--socket")) {
      const char *path = cli.value();
      // Assigning a null pointer to a std::string is undefined, so without a value the path set by
      // main stays.
      if (path != nullptr) options->socket_path = path;
    } else if (cli.is("--max-clients")) {
      cli.int_value(1, kMaxOptionValue, &options->max_clients);
    } else if (cli.is("--client-timeout")) {
      cli.int_value(1, kMaxOptionValue, &options->client_timeout_s);
    } else {
      cli.unknown_option();
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Standard output may be a pipe: every line must leave at once.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  // Filled before parsing, so an option that is not given keeps its default: --max-clients 10
  // changes 64 to 10 and leaves the timeout at 5.
  alarmd::ServerOptions options{zamto_platform_alarm_socket_path(), kDefaultMaxClients,
                                kDefaultClientTimeoutS};
  zamto_tool::CommandLine cli(kTool, argc, argv);
  parse_options(cli, &options);
  // Leaving before listen_on means that --help or wrong usage creates no socket.
  if (cli.finished()) return cli.exit_status();

  // The stop signals stay blocked except inside the wait, so none is lost between the check of
  // the flag and the wait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigset_t wait_mask;
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  // wait_mask holds the mask the process started with. Both signals are taken out in case they
  // were already blocked then, for the wait could otherwise not be interrupted by them.
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);
  struct sigaction action;
  // Zeroed flags leave SA_RESTART off, so a call the handler interrupts may return EINTR instead
  // of resuming.
  memset(&action, 0, sizeof(action));
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // A stop signal that came since the block is held pending and runs this handler when the wait
  // lets it through.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A vanished reader of standard output then makes writes fail with EPIPE instead of killing the
  // process, which would leave the socket file behind.
  signal(SIGPIPE, SIG_IGN);

  const int listener = alarmd::listen_on(options.socket_path);
  if (listener < 0) return zamto_tool::kExitFailure;
  printf("zamto-alarmd: listening on %s\n", options.socket_path.c_str());

  const bool stopped = alarmd::serve(listener, options, stop_requested, wait_mask);

  close(listener);
  // Reached only after listen_on succeeded; the failure return above does not remove the path.
  unlink(options.socket_path.c_str());
  printf("zamto-alarmd: stopped\n");
  // The clean-up above runs for both results; a false from serve only changes the exit status.
  return stopped ? zamto_tool::kExitOk : zamto_tool::kExitFailure;
}
