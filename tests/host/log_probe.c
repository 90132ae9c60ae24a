/* A module that leaves liblog alone: starts the library and writes a leak report. */
#include "zamto_os_api.h"

int main(void) {
  zamto_common_init();
  zamto_show_leak();
  return 0;
}
