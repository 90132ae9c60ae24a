/* tap_handover.c - a ring's descriptor passed from a module to a monitor on their socket. */
#define _GNU_SOURCE
#include <string.h>
#include <sys/socket.h>

#include "tap_ring.h"

int zamto_tap_send_memory(int socket_fd, int fd, const void *data, unsigned size) {
  /* The union gives the byte buffer the alignment a cmsghdr needs, which a plain char array would
     not promise. */
  union {
    struct cmsghdr header;
    char space[CMSG_SPACE(sizeof(int))];
  } control;
  memset(&control, 0, sizeof(control));
  struct iovec part = {(void *)data, size};
  struct msghdr message = {0};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.space;
  message.msg_controllen = sizeof(control.space);
  /* CMSG_FIRSTHDR works from msg_control and msg_controllen, so both are set before it. */
  struct cmsghdr *rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(rights), &fd, sizeof(fd));
  /* A short send counts as failure too. MSG_NOSIGNAL makes a closed peer an EPIPE error instead of
     a SIGPIPE that could end the process. The caller's fd stays open: the receiver gets its own
     duplicate. */
  return sendmsg(socket_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) == (ssize_t)size ? 0 : -1;
}

/* A result of -1 with *got at 0 or more means that no descriptor was taken from the message; a
   descriptor returned is the caller's to close. */
int zamto_tap_receive_memory(int socket_fd, void *data, unsigned size, int *got) {
  union {
    struct cmsghdr header;
    char space[CMSG_SPACE(sizeof(int))];
  } control;
  struct iovec part = {data, size};
  struct msghdr message = {0};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.space;
  message.msg_controllen = sizeof(control.space);
  const ssize_t received = recvmsg(socket_fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  *got = (int)received;
  /* After a failed recvmsg the control buffer holds nothing to walk. */
  if (received < 0) return -1;
  int fd = -1;
  for (struct cmsghdr *c = CMSG_FIRSTHDR(&message); c != NULL; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
        c->cmsg_len == CMSG_LEN(sizeof(int)))
      memcpy(&fd, CMSG_DATA(c), sizeof(fd));
  return fd;
}
