/* Host stand-in for the diagnostic service: placeholder until the service lands. */
#include <stddef.h>

#include "zamto_platform.h"

int diag_init(void *unused) { (void)unused; return 0; }
int diag_code_enabled(uint16_t code) { (void)code; return 0; }
void *diag_packet_alloc(uint16_t code, uint32_t length) { (void)code; (void)length; return NULL; }
void diag_packet_commit(void *packet) { (void)packet; }
int diag_deinit(void) { return 0; }
