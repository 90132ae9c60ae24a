/*
 * Appends members to one growing string, whose emptiness tells key() whether to open the brace or
 * write a comma; str() adds the closing brace to a copy, so members can still follow.
 */
#include "json_object.h"

#include <stdio.h>

#include "vocabulary.h"

namespace zamto_msg {

void JsonObject::key(const char *name) {
  body_ += body_.empty() ? "{\"" : ",\"";
  body_ += json_escaped(name);
  body_ += "\":";
}

JsonObject &JsonObject::text(const char *name, const std::string &value) {
  key(name);
  body_ += '"';
  body_ += json_escaped(value);
  body_ += '"';
  return *this;
}

JsonObject &JsonObject::number(const char *name, long long value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

JsonObject &JsonObject::micros(const char *name, unsigned long long ns) {
  char text[32];
  // The remainder is padded to three digits: 1005 ns gives 1.005, not 1.5.
  snprintf(text, sizeof(text), "%llu.%03llu", ns / 1000u, ns % 1000u);
  key(name);
  body_ += text;
  return *this;
}

JsonObject &JsonObject::json(const char *name, const std::string &value) {
  key(name);
  body_ += value;
  return *this;
}

}  // namespace zamto_msg
