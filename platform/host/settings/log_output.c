/* Host log output like a device's, as `logcat -v threadtime` shows it:
     MM-DD HH:MM:SS.mmm  PID  TID P TAG     : [PROCESS] text
   the process name leading the text, so that a line still reads as logcat's and the many
   processes of a host run are told apart. Every priority is shown unless ANDROID_LOG_TAGS says
   otherwise, in logcat's filter syntax: entries "TAG:P" (P one of v d i w e f s, either case),
   "TAG" alone for TAG:v, "*" for every other tag; so the library's lines appear as DEBUG_LEVEL
   gates them without the module touching liblog. The line end a message may carry is dropped
   (it would leave a blank line after it).

   Installed when the library is loaded, before main(): a logger the program installs itself
   afterwards takes its place. */
#define _GNU_SOURCE
#include <android/log.h>
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { kMaxRules = 32, kMaxTagLength = 31, kLineSize = 4096 };

struct tag_rule {
  char tag[kMaxTagLength + 1];
  int priority;
};

static struct tag_rule rules[kMaxRules];
static int rule_count;
static int default_priority = ANDROID_LOG_VERBOSE;

static const char priority_letters[] = "VDIWEFS";

static int priority_of_letter(char letter) {
  const char *found = letter != '\0' ? strchr(priority_letters, toupper((unsigned char)letter))
                                     : NULL;
  return found != NULL ? ANDROID_LOG_VERBOSE + (int)(found - priority_letters) : -1;
}

static char letter_of_priority(int priority) {
  if (priority < ANDROID_LOG_VERBOSE || priority > ANDROID_LOG_SILENT) return '?';
  return priority_letters[priority - ANDROID_LOG_VERBOSE];
}

/* One "TAG[:P]" entry; false when it is not one. */
static int add_rule(const char *entry, size_t length) {
  const char *colon = memchr(entry, ':', length);
  const size_t tag_length = colon != NULL ? (size_t)(colon - entry) : length;
  int priority = ANDROID_LOG_VERBOSE;
  if (colon != NULL) {
    if (entry + length != colon + 2) return 0;
    priority = priority_of_letter(colon[1]);
    if (priority < 0) return 0;
  }
  if (tag_length == 0 || tag_length > kMaxTagLength) return 0;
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
      fprintf(stderr,
              "ANDROID_LOG_TAGS: ignoring \"%.*s\" (not TAG or TAG:P, P one of vdiwefs)\n",
              (int)length, text);
    text += length;
  }
}

static int lowest_priority_shown(const char *tag) {
  for (int i = 0; i < rule_count; ++i)
    if (tag != NULL && strcmp(rules[i].tag, tag) == 0) return rules[i].priority;
  return default_priority;
}

/* "MM-DD HH:MM:SS.mmm" in local time, as logcat prints it. */
static void format_time(char *text, size_t size) {
  struct timespec now;
  struct tm local;
  clock_gettime(CLOCK_REALTIME, &now);
  if (localtime_r(&now.tv_sec, &local) == NULL) memset(&local, 0, sizeof(local));
  const size_t length = strftime(text, size, "%m-%d %H:%M:%S", &local);
  snprintf(text + length, size - length, ".%03ld", now.tv_nsec / 1000000);
}

static void write_line(const struct __android_logger_data *data, const char *message) {
  if (data->priority < lowest_priority_shown(data->tag)) return;
  const int saved_errno = errno;
  size_t length = strlen(message);
  while (length > 0 && message[length - 1] == '\n') --length;
  if (length > kLineSize) length = kLineSize;
  char when[32];
  format_time(when, sizeof(when));
  /* One fprintf per line: stdio's lock keeps lines of concurrent threads whole. */
  fprintf(stderr, "%s %5d %5d %c %-8s: [%s] %.*s\n", when, (int)getpid(),
          (int)syscall(SYS_gettid), letter_of_priority(data->priority),
          data->tag != NULL ? data->tag : "", program_invocation_short_name, (int)length,
          message);
  errno = saved_errno;
}

__attribute__((constructor)) static void set_up_log_output(void) {
  const char *tags = getenv("ANDROID_LOG_TAGS");
  if (tags != NULL) read_log_tags(tags);
  __android_log_set_logger(write_line);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}
