/* Host log output like a device's: every priority is shown unless ANDROID_LOG_TAGS says
   otherwise ("TAG:P ..." entries with P one of v d i w e f s, "*" for every other tag), so the
   library's lines appear as DEBUG_LEVEL gates them without the module touching liblog. Each
   line goes to stderr through liblog's own stderr format, without the line end the message may
   carry (which would leave a blank line after it).

   Installed when the library is loaded, before main(): a logger the program installs itself
   afterwards takes its place. */
#include <android/log.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxRules = 32, kMaxTagLength = 31, kLineSize = 4096 };

struct tag_rule {
  char tag[kMaxTagLength + 1];
  int priority;
};

static struct tag_rule rules[kMaxRules];
static int rule_count;
static int default_priority = ANDROID_LOG_VERBOSE;

static int priority_of_letter(char letter) {
  static const char letters[] = "vdiwefs";
  const char *found = letter != '\0' ? strchr(letters, letter) : NULL;
  return found != NULL ? ANDROID_LOG_VERBOSE + (int)(found - letters) : -1;
}

/* One "TAG:P" entry; false when it is not one. */
static int add_rule(const char *entry, size_t length) {
  const char *colon = memchr(entry, ':', length);
  if (colon == NULL || colon == entry || (size_t)(colon - entry) > kMaxTagLength ||
      entry + length != colon + 2)
    return 0;
  const int priority = priority_of_letter(colon[1]);
  if (priority < 0) return 0;
  const size_t tag_length = (size_t)(colon - entry);
  if (tag_length == 1 && entry[0] == '*') {
    default_priority = priority;
    return 1;
  }
  if (rule_count == kMaxRules) return 0;
  memcpy(rules[rule_count].tag, entry, tag_length);
  rules[rule_count].tag[tag_length] = '\0';
  rules[rule_count].priority = priority;
  ++rule_count;
  return 1;
}

static void read_log_tags(const char *text) {
  while (*text != '\0') {
    const size_t skip = strspn(text, " \t");
    text += skip;
    const size_t length = strcspn(text, " \t");
    if (length > 0 && !add_rule(text, length))
      fprintf(stderr, "ANDROID_LOG_TAGS: ignoring \"%.*s\" (not TAG:P, P one of vdiwefs)\n",
              (int)length, text);
    text += length;
  }
}

static int lowest_priority_shown(const char *tag) {
  for (int i = 0; i < rule_count; ++i)
    if (tag != NULL && strcmp(rules[i].tag, tag) == 0) return rules[i].priority;
  return default_priority;
}

static void write_line(const struct __android_logger_data *data, const char *message) {
  if (data->priority < lowest_priority_shown(data->tag)) return;
  size_t length = strlen(message);
  while (length > 0 && message[length - 1] == '\n') --length;
  char line[kLineSize];
  if (length >= sizeof(line)) length = sizeof(line) - 1;
  memcpy(line, message, length);
  line[length] = '\0';
  __android_log_stderr_logger(data, line);
}

__attribute__((constructor)) static void set_up_log_output(void) {
  const char *tags = getenv("ANDROID_LOG_TAGS");
  if (tags != NULL) read_log_tags(tags);
  __android_log_set_logger(write_line);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}
