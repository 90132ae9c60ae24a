/* Host stand-in for the platform's system properties. A host has none, so a property is read
   from the environment: "ro.build.type" from ZAMTO_PROPERTY_RO_BUILD_TYPE (dots become
   underscores, letters upper case). Unset or too long a name gives the default. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "zamto_platform.h"

#define ENV_PREFIX "ZAMTO_PROPERTY_"

static int copy_value(char *value, const char *text) {
  size_t len = strlen(text);
  if (len >= ZAMTO_PLATFORM_PROPERTY_VALUE_MAX) len = ZAMTO_PLATFORM_PROPERTY_VALUE_MAX - 1;
  memcpy(value, text, len);
  value[len] = '\0';
  return (int)len;
}

int property_get(const char *key, char *value, const char *default_value) {
  char name[sizeof(ENV_PREFIX) + 64];
  const size_t key_len = key ? strlen(key) : 0;
  const char *found = NULL;
  if (key_len > 0 && key_len < sizeof(name) - sizeof(ENV_PREFIX)) {
    memcpy(name, ENV_PREFIX, sizeof(ENV_PREFIX) - 1);
    for (size_t i = 0; i < key_len; ++i) {
      const unsigned char c = (unsigned char)key[i];
      name[sizeof(ENV_PREFIX) - 1 + i] = c == '.' ? '_' : (char)toupper(c);
    }
    name[sizeof(ENV_PREFIX) - 1 + key_len] = '\0';
    found = getenv(name);
  }
  if (found) return copy_value(value, found);
  if (default_value) return copy_value(value, default_value);
  value[0] = '\0';
  return 0;
}
