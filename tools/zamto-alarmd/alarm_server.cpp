#include "alarm_server.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "request_report.h"
#include "zamto_os_api.h"

namespace alarmd {

namespace {

// Room for every connection the library makes while the service is busy: a full backlog
// refuses its non-blocking connect at once.
constexpr int kBacklog = SOMAXCONN;
constexpr size_t kKeptBytes = 33;  // enough to show a refused text and to tell it was cut

struct Client {
  int fd;
  int64_t deadline_ms;  // monotonic
  std::string text;     // the first kKeptBytes bytes received
};

void print_line(const std::string &line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

bool fill_address(const std::string &path, struct sockaddr_un *addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr->sun_path)) {
    fprintf(stderr, "zamto-alarmd: socket path must have 1 to %zu bytes: %s\n",
            sizeof(addr->sun_path) - 1, path.c_str());
    return false;
  }
  memcpy(addr->sun_path, path.c_str(), path.size());
  return true;
}

// Removes a socket file that no process listens on; refuses to touch anything else.
bool clear_stale_socket(const std::string &path, const struct sockaddr_un &addr) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    fprintf(stderr, "zamto-alarmd: %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    fprintf(stderr, "zamto-alarmd: %s exists and is not a socket\n", path.c_str());
    return false;
  }
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    fprintf(stderr, "zamto-alarmd: socket failed: %s\n", strerror(errno));
    return false;
  }
  // A full backlog (EAGAIN) also means someone listens.
  const bool in_use =
      connect(probe, reinterpret_cast<const struct sockaddr *>(&addr), sizeof(addr)) == 0 ||
      errno == EAGAIN;
  close(probe);
  if (in_use) {
    fprintf(stderr, "zamto-alarmd: another alarm service listens on %s\n", path.c_str());
    return false;
  }
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  fprintf(stderr, "zamto-alarmd: cannot remove the stale socket %s: %s\n", path.c_str(),
          strerror(errno));
  return false;
}

// Reads what the client has sent so far. Returns false when the connection has ended, with the
// reason in *error (empty at a plain end of stream).
bool read_available(Client &client, std::string *error) {
  char buf[512];
  for (;;) {
    const ssize_t got = read(client.fd, buf, sizeof(buf));
    if (got > 0) {
      const size_t room = kKeptBytes - std::min(kKeptBytes, client.text.size());
      client.text.append(buf, std::min(room, static_cast<size_t>(got)));
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    *error = strerror(errno);
    return false;
  }
}

void report_request(const Client &client, const std::string &error) {
  if (!error.empty()) {
    print_line(refused_line(client.text, "connection failed: " + error));
    return;
  }
  uint64_t interval_ms = 0;
  if (parse_interval_ms(client.text, &interval_ms))
    print_line(accepted_line(interval_ms,
                             zamto_time_ms_monotonic() + static_cast<int64_t>(interval_ms)));
  else
    print_line(refused_line(client.text, "not 1 to 10 decimal digits"));
}

// Connections that may take a slot in one round: at most half the slots change hands between
// two reads, so a new connection is read at least twice before it can be dropped for a newer
// one.
size_t slots_taken_per_round(const ServerOptions &options) {
  return std::max<size_t>(1, static_cast<size_t>(options.max_clients) / 2);
}

// Connections accepted in one round in all, so that a flood of whole requests cannot keep the
// open clients from being read.
constexpr size_t kAcceptsPerRound = 256;

// The accept loop's view of the listener: ready to accept, or left alone after accept failed
// for want of a descriptor or memory, until a connection ends or a moment has passed.
struct Listener {
  int fd;
  int64_t paused_until_ms = 0;  // monotonic; 0 while accepting
  bool shortage_said = false;   // said once, until the backlog has been emptied again
};

constexpr int64_t kRetryAfterFailureMs = 1000;

// Pauses the listener after a failed accept, and says so once for the whole shortage rather
// than at every attempt.
void pause_listener(Listener &listener, int error) {
  listener.paused_until_ms = zamto_time_ms_monotonic() + kRetryAfterFailureMs;
  if (listener.shortage_said) return;
  fprintf(stderr,
          "zamto-alarmd: accept failed: %s; new connections wait until a connection ends\n",
          strerror(error));
  listener.shortage_said = true;
}

// The client to drop when every slot is taken: the one that has waited longest.
void drop_oldest(std::vector<Client> &clients, const ServerOptions &options) {
  print_line(refused_line(clients.front().text,
                          "closed for a newer connection: at most " +
                              std::to_string(options.max_clients) + " are read at a time"));
  close(clients.front().fd);
  clients.erase(clients.begin());
}

// Accepts what waits in the backlog. A connection whose request is already complete (the
// library writes its request and closes at once) is served here without taking a slot; one
// still open takes a slot, the longest-waiting client giving up its own when all are taken.
void accept_clients(Listener &listener, const ServerOptions &options,
                    std::vector<Client> &clients) {
  size_t kept = 0;
  for (size_t accepted = 0; accepted < kAcceptsPerRound && kept < slots_taken_per_round(options);
       ++accepted) {
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        listener.shortage_said = false;  // every waiting connection got in
      else
        pause_listener(listener, errno);
      return;
    }
    Client client{fd, zamto_time_ms_monotonic() + options.client_timeout_s * 1000LL, {}};
    std::string error;
    if (!read_available(client, &error)) {
      report_request(client, error);
      close(fd);
      continue;
    }
    if (clients.size() >= static_cast<size_t>(options.max_clients)) drop_oldest(clients, options);
    clients.push_back(std::move(client));
    ++kept;
  }
}

// How long the next wait may last: until the earliest client deadline or the end of the
// listener's pause, or without limit.
struct timespec wait_limit(const std::vector<Client> &clients, const Listener &listener,
                           bool *limited) {
  struct timespec limit = {0, 0};
  *limited = !clients.empty() || listener.paused_until_ms != 0;
  if (!*limited) return limit;
  int64_t earliest = listener.paused_until_ms != 0 ? listener.paused_until_ms : INT64_MAX;
  for (const Client &c : clients) earliest = std::min(earliest, c.deadline_ms);
  const int64_t left = std::max<int64_t>(0, earliest - zamto_time_ms_monotonic());
  limit.tv_sec = static_cast<time_t>(left / 1000);
  limit.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
  return limit;
}

}  // namespace

int listen_on(const std::string &path) {
  struct sockaddr_un addr;
  if (!fill_address(path, &addr)) return -1;
  if (!clear_stale_socket(path, addr)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fprintf(stderr, "zamto-alarmd: socket failed: %s\n", strerror(errno));
    return -1;
  }
  if (bind(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof(addr)) != 0 ||
      listen(fd, kBacklog) != 0) {
    fprintf(stderr, "zamto-alarmd: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

bool serve(int listener_fd, const ServerOptions &options, const volatile sig_atomic_t &stop,
           const sigset_t &wait_mask) {
  std::vector<Client> clients;  // in the order they were accepted
  std::vector<struct pollfd> fds;
  Listener listener{listener_fd};
  while (!stop) {
    const bool accepting = listener.paused_until_ms == 0;
    fds.clear();
    for (const Client &c : clients) fds.push_back({c.fd, POLLIN, 0});
    if (accepting) fds.push_back({listener.fd, POLLIN, 0});

    bool limited = false;
    const struct timespec limit = wait_limit(clients, listener, &limited);
    const int ready = ppoll(fds.data(), fds.size(), limited ? &limit : nullptr, &wait_mask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "zamto-alarmd: poll failed: %s\n", strerror(errno));
      for (const Client &c : clients) close(c.fd);
      return false;
    }

    const int64_t now = zamto_time_ms_monotonic();
    std::vector<Client> open;
    for (size_t i = 0; i < clients.size(); ++i) {
      Client &client = clients[i];
      std::string error;
      if (fds[i].revents != 0 && !read_available(client, &error)) {
        report_request(client, error);
        close(client.fd);
      } else if (now >= client.deadline_ms) {
        print_line(refused_line(client.text, "no end of request within " +
                                                 std::to_string(options.client_timeout_s) +
                                                 " s"));
        close(client.fd);
      } else {
        open.push_back(std::move(client));
      }
    }
    // A connection that ended gave its descriptor back: a paused listener tries again.
    if (open.size() < clients.size() || now >= listener.paused_until_ms)
      listener.paused_until_ms = 0;
    clients.swap(open);
    if (accepting && fds.back().revents != 0) accept_clients(listener, options, clients);
  }
  for (const Client &c : clients) close(c.fd);
  return true;
}

}  // namespace alarmd
