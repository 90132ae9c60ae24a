// json_object.h - one JSON object built member by member, keys and text escaped as they go in:
// the timeline's events are written through it, so that no event's text is put together by hand.
#ifndef ZAMTO_MSG_JSON_OBJECT_H
#define ZAMTO_MSG_JSON_OBJECT_H

#include <string>

namespace zamto_msg {

class JsonObject {
 public:
  JsonObject &text(const char *key, const std::string &value);
  JsonObject &number(const char *key, long long value);
  // Microseconds from nanoseconds, the nanoseconds kept as decimals.
  JsonObject &micros(const char *key, unsigned long long ns);
  // A member whose value is JSON already (an object built here).
  JsonObject &json(const char *key, const std::string &value);
  // The whole object.
  std::string str() const { return body_.empty() ? "{}" : body_ + "}"; }

 private:
  void key(const char *name);
  std::string body_;
};

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_JSON_OBJECT_H
