/*
 * Routes liblog's output into the living LogCapture. The logger callback carries no user pointer,
 * so a file-wide pointer leads it to the instance, whose mutex guards the lines against threads
 * that log while a test reads.
 */
#include "log_capture.h"

#include <android/log.h>

namespace zamto_test {
namespace {
LogCapture *active_capture = nullptr;
}

LogCapture::LogCapture() {
  // Set before the logger is installed, so that the first line already finds its instance.
  active_capture = this;
  __android_log_set_logger(&LogCapture::on_line);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

LogCapture::~LogCapture() {
  // The stderr logger comes back first, so that lines logged from here on go there. The minimum
  // priority stays at verbose.
  __android_log_set_logger(__android_log_stderr_logger);
  active_capture = nullptr;
}

void LogCapture::on_line(const struct __android_logger_data *data, const char *message) {
  LogCapture *self = active_capture;
  if (!self) return;
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back({data->priority, data->tag ? data->tag : "", message ? message : ""});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy is made under the lock, so the caller can walk it while other threads log.
  return lines_;
}

std::vector<std::string> LogCapture::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto &line : lines_) out.push_back(line.text);
  return out;
}

size_t LogCapture::count(int priority, const std::string &text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto &line : lines_) n += line.priority == priority && line.text == text;
  return n;
}

bool LogCapture::any_contains(const std::string &part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &line : lines_)
    if (line.text.find(part) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace zamto_test
