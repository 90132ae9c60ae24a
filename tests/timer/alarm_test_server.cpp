/*
 * Listens on a Unix stream socket and, except in the mode that never accepts, runs one thread that
 * polls the listener together with a stop pipe and takes one connection at a time. A request read
 * to its end is stored under the mutex and wakes waiters; the tests' threads get copies and counts
 * under the same mutex. Shutdown goes through the pipe, and the descriptors the thread uses are
 * closed only after it has ended.
 */
#include "alarm_test_server.h"

#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace zamto_test {

AlarmTestServer::AlarmTestServer(const std::string &path, Mode mode) : mode_(mode) {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  // One byte must stay free for the zero that memset left: where sun_path has 108 bytes, 107
  // characters fit and 108 throw.
  if (path.size() >= sizeof(addr.sun_path)) throw std::length_error("socket path too long");
  memcpy(addr.sun_path, path.c_str(), path.size());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<const struct sockaddr *>(&addr), sizeof(addr)) != 0 ||
      listen(listener_, mode == Mode::kNeverAccept ? 0 : 64) != 0 || pipe(stop_pipe_) != 0)
    throw std::runtime_error("test alarm server cannot listen");
  // Started last, because run() polls the listener and the pipe at once.
  if (mode != Mode::kNeverAccept) thread_ = std::thread([this] { run(); });
}

AlarmTestServer::~AlarmTestServer() {
  close(stop_pipe_[1]);  // ends the thread's wait
  if (thread_.joinable()) thread_.join();
  close(stop_pipe_[0]);
  // The thread fills held_ without a lock, so it may be read only after the join.
  for (const int fd : held_) close(fd);
  close(listener_);
}

void AlarmTestServer::run() {
  for (;;) {
    struct pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    if (mode_ == Mode::kNeverRead) {
      held_.push_back(fd);
      continue;
    }
    // The library's client closes right after its one write, so this read ends soon.
    std::string request;
    char buf[256];
    ssize_t got;
    while ((got = read(fd, buf, sizeof(buf))) > 0) request.append(buf, static_cast<size_t>(got));
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    changed_.notify_all();
  }
}

std::vector<std::string> AlarmTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t AlarmTestServer::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

bool AlarmTestServer::wait_for_count(size_t n) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= n; });
}

}  // namespace zamto_test
