/*
 * TEMPLATE, filled in by the device team (zamto.chipset_libraries): the chipset's diagnostic
 * library as diag_chipset.c calls it. Replace these placeholder declarations with the
 * chipset's own header and rename the calls in diag_chipset.c to its functions. Each name
 * that diag_chipset.c then calls must be among libdiag's exports:
 *   nm -D --defined-only $OUT/vendor/lib64/libdiag.so | grep -w NAME
 * As it stands, the Android.bp check links the template against a libdiag that exports these
 * placeholders and nothing of the library's own.
 */
#ifndef ZAMTO_CHIPSET_DIAG_H
#define ZAMTO_CHIPSET_DIAG_H

#include <stdint.h>

/* Each answers as the diag_ function that calls it promises (zamto_platform.h). */
int chipset_diag_start(void *unused);
int chipset_diag_log_enabled(uint16_t code);
void *chipset_diag_log_alloc(uint16_t code, uint32_t length);
void chipset_diag_log_commit(void *packet);
int chipset_diag_stop(void);

#endif /* ZAMTO_CHIPSET_DIAG_H */
