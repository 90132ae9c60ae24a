/* tap_layout.c - where a module and its monitors meet: the layout's key and the monitors'
   socket names. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tap_ring.h"

static uint64_t fnv1a(uint64_t hash, const void *data, size_t size) {
  for (const unsigned char *p = data; size-- > 0; ++p) hash = (hash ^ *p) * 1099511628211ull;
  return hash;
}

uint64_t zamto_tap_layout_key(void) {
  const uid_t uid = getuid();
  /* Two sandboxes have the same pipe prefix; each has its own namespace of pids. */
  struct stat pid_namespace;
  if (stat("/proc/self/ns/pid", &pid_namespace) != 0) pid_namespace.st_ino = 0;
  const char *prefix = zamto_platform_pipe_prefix();
  uint64_t hash = 14695981039346656037ull;
  hash = fnv1a(hash, &uid, sizeof(uid));
  hash = fnv1a(hash, &pid_namespace.st_ino, sizeof(pid_namespace.st_ino));
  hash = fnv1a(hash, prefix, strlen(prefix));
  return hash == 0 ? 1 : hash;
}

static unsigned abstract_address(uint64_t key, int n, const char *suffix,
                                 struct sockaddr_un *address) {
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  /* sun_path[0] stays 0: an abstract name. */
  const int length = snprintf(address->sun_path + 1, sizeof(address->sun_path) - 1,
                              "zamto-trace-%016llx-%d%s", (unsigned long long)key, n, suffix);
  return (unsigned)(offsetof(struct sockaddr_un, sun_path) + 1 + (size_t)length);
}

unsigned zamto_tap_monitor_address(uint64_t key, int n, struct sockaddr_un *address) {
  return abstract_address(key, n, "", address);
}

unsigned zamto_tap_records_address(uint64_t key, int n, struct sockaddr_un *address) {
  return abstract_address(key, n, "-records", address);
}
