/* TEMPLATE, filled in by the device team (zamto.chipset_libraries): the diagnostic service
   as the library calls it, each function one call into the chipset's own libdiag, whose
   names and results are the chipset's (chipset_diag.h says what to replace). A result the
   chipset gives another way round is turned here: diag_init and diag_deinit answer nonzero on
   success, diag_code_enabled nonzero when the code is collected now. The library's own names
   stay in this static library, so they never clash with what libdiag exports. */
#include "chipset_diag.h"
#include "zamto_platform.h"

int diag_init(void *unused) { return chipset_diag_start(unused); }

int diag_code_enabled(uint16_t code) { return chipset_diag_log_enabled(code); }

void *diag_packet_alloc(uint16_t code, uint32_t length) {
  return chipset_diag_log_alloc(code, length);
}

void diag_packet_commit(void *packet) { chipset_diag_log_commit(packet); }

int diag_deinit(void) { return chipset_diag_stop(); }
