/* trace_channel.c - the switch page and the socket name shared by modules and monitor. */
#include "trace_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define PAGE_FILE_SIZE 4096
_Static_assert(sizeof(struct zamto_trace_switch) <= PAGE_FILE_SIZE, "the switch fits its file");
/* Both ends compare a message's length with this size and drop or count as unsent anything else,
   so the layout must stay equal across separately built modules and monitors. */
_Static_assert(sizeof(struct zamto_trace_wire) == 128, "one event, one 128-byte message");

/* FNV-1a of the layout's prefix, never 0 (0 marks a free slot). */
static uint64_t layout_key(const char *prefix) {
  uint64_t hash = 14695981039346656037ull;
  /* Bytes are read as unsigned, so that one above 127 is not sign-extended into the hash's upper
     bits. */
  for (const unsigned char *p = (const unsigned char *)prefix; *p != '\0'; ++p)
    hash = (hash ^ *p) * 1099511628211ull;
  return hash == 0 ? 1 : hash;
}

/* Whether st is this user's own and closed to everyone else. */
static int private_to_user(const struct stat *st) {
  /* A mode of 0700 or 0600 passes; 0750 does not. */
  return st->st_uid == getuid() && (st->st_mode & 077) == 0;
}

/* The user's folder, made when missing; refused when it is a link or anyone else's. */
static int open_folder(char *dir, size_t size) {
  snprintf(dir, size, "/dev/shm/zamto-trace-%u", (unsigned)getuid());
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return -1;
  struct stat st;
  /* lstat does not follow a link, so a link put in the folder's place fails the directory test
     below. */
  if (lstat(dir, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode) || !private_to_user(&st)) {
    errno = EPERM;
    return -1;
  }
  return 0;
}

static struct zamto_trace_switch *map_page(const char *dir, int writable) {
  char path[96];
  snprintf(path, sizeof(path), "%s/switch", dir);
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return NULL;
  struct stat st;
  void *page = MAP_FAILED;
  /* A new file has size 0 and is extended with zero bytes, which read as an empty mask and free
     slots; a file already full size keeps its contents. Without the extension, touching the
     mapping would raise SIGBUS. */
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && private_to_user(&st) &&
      (st.st_size >= PAGE_FILE_SIZE || ftruncate(fd, PAGE_FILE_SIZE) == 0))
    page = mmap(NULL, PAGE_FILE_SIZE, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd,
                0);
  /* The mapping outlives the descriptor; errno is kept because close may change it. */
  const int err = errno;
  close(fd);
  errno = err;
  return page == MAP_FAILED ? NULL : (struct zamto_trace_switch *)page;
}

/* The folder comes first, since both the socket address and the page path are built from it. On
   failure page stays null, which the tap's emit tests. */
int zamto_trace_channel_open(struct zamto_trace_channel *channel, int writable) {
  memset(channel, 0, sizeof(*channel));
  channel->key = layout_key(zamto_platform_pipe_prefix());
  if (open_folder(channel->folder, sizeof(channel->folder)) != 0) return -1;
  zamto_trace_channel_address(channel, channel->key, &channel->address);
  channel->address_len = (socklen_t)sizeof(channel->address);
  channel->page = map_page(channel->folder, writable);
  return channel->page == NULL ? -1 : 0;
}

void zamto_trace_channel_address(const struct zamto_trace_channel *channel, uint64_t key,
                                 struct sockaddr_un *address) {
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  snprintf(address->sun_path, sizeof(address->sun_path), "%s/%016llx.sock", channel->folder,
           (unsigned long long)key);
}

/* Key 0 would match the first free slot, hence layout_key never returns it. */
int zamto_trace_channel_slot(const struct zamto_trace_switch *page, uint64_t key) {
  for (int i = 0; i < ZAMTO_TRACE_SLOTS; ++i)
    if (__atomic_load_n(&page->keys[i], __ATOMIC_ACQUIRE) == key) return i;
  return -1;
}
