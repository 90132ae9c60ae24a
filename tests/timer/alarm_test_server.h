// alarm_test_server.h - an alarm service inside the test process, at a path of the test's own.
#ifndef ZAMTO_TEST_ALARM_TEST_SERVER_H
#define ZAMTO_TEST_ALARM_TEST_SERVER_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zamto_test {

class AlarmTestServer {
 public:
  enum class Mode {
    kReadToEnd,      // reads each connection to its end and keeps what it got
    kNeverRead,      // accepts and keeps every connection open without reading
    kNeverAccept,    // listens with the smallest backlog and never accepts (a stopped service)
  };

  explicit AlarmTestServer(const std::string &path, Mode mode = Mode::kReadToEnd);
  ~AlarmTestServer();
  AlarmTestServer(const AlarmTestServer &) = delete;
  AlarmTestServer &operator=(const AlarmTestServer &) = delete;

  int listener() const { return listener_; }
  // The requests read so far, each the bytes of one connection up to its end, in order.
  std::vector<std::string> requests() const;
  size_t count() const;
  // Waits until at least n requests were read; false after a generous bound.
  bool wait_for_count(size_t n) const;

 private:
  void run();

  Mode mode_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::vector<int> held_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace zamto_test

#endif  // ZAMTO_TEST_ALARM_TEST_SERVER_H
