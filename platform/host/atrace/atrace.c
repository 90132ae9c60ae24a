/* Host stand-in for libcutils' atrace, for building the device's sources on a host (the
   Android.bp check links it into its libcutils): no tag is ever collected, so the device's
   trace tap builds no event. */
#include <stdint.h>

void atrace_init(void) {}
uint64_t atrace_get_enabled_tags(void) { return 0; }
void atrace_begin_body(const char *name) { (void)name; }
void atrace_end_body(void) {}
void atrace_int64_body(const char *name, int64_t value) {
  (void)name;
  (void)value;
}
