// log_capture.h - collects the library's Android log lines in a test process.
#ifndef ZAMTO_TEST_LOG_CAPTURE_H
#define ZAMTO_TEST_LOG_CAPTURE_H

#include <android/log.h>

#include <mutex>
#include <string>
#include <vector>

namespace zamto_test {

struct LogLine {
  int priority;
  std::string tag;
  std::string text;
};

// While an instance lives, every line written through liblog is kept here instead of going to
// stderr, at every priority. One instance at a time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::string> texts() const;  // the texts alone, in order
  // How many lines have exactly this priority and text.
  size_t count(int priority, const std::string &text) const;
  bool contains(int priority, const std::string &text) const { return count(priority, text) > 0; }
  // True when some line's text contains `part`, at any priority.
  bool any_contains(const std::string &part) const;
  void clear();

 private:
  static void on_line(const struct __android_logger_data *data, const char *message);
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace zamto_test

#endif  // ZAMTO_TEST_LOG_CAPTURE_H
