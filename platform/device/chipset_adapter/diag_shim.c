/* The diagnostic service in a tree without the chipset's libraries (the default): the service
   never starts, so the library answers every packet with "diag interface failed to initialize"
   and calls nothing else here. */
#include <stddef.h>

#include "zamto_platform.h"

int diag_init(void *unused) {
  (void)unused;
  return 0;
}

int diag_code_enabled(uint16_t code) {
  (void)code;
  return 0;
}

void *diag_packet_alloc(uint16_t code, uint32_t length) {
  (void)code;
  (void)length;
  return NULL;
}

void diag_packet_commit(void *packet) { (void)packet; }

int diag_deinit(void) { return 0; }
