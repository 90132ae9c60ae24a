/* A chipset's libdiag for the Android.bp check: it exports the names the adapter's template
   calls (chipset_diag.h) and none of the library's own, as a stock chipset library does, so
   the library links only where the adapter provides every name it needs. Its service never
   starts. */
#include <stddef.h>

#include "chipset_diag.h"

int chipset_diag_start(void *unused) {
  (void)unused;
  return 0;
}

int chipset_diag_log_enabled(uint16_t code) {
  (void)code;
  return 0;
}

void *chipset_diag_log_alloc(uint16_t code, uint32_t length) {
  (void)code;
  (void)length;
  return NULL;
}

void chipset_diag_log_commit(void *packet) { (void)packet; }

int chipset_diag_stop(void) { return 0; }
