#include "send_error.h"

#include <errno.h>
#include <string.h>

namespace zamto_msg {
namespace {

struct Meaning {
  int err;
  const char *name;
  const char *meaning;
};

// What a send's open or write of the queue's pipe fails with, and why.
constexpr Meaning kMeanings[] = {
    {ENOENT, "ENOENT", "no pipe"},     {ENXIO, "ENXIO", "no reader"},
    {EAGAIN, "EAGAIN", "queue full"},  {EINVAL, "EINVAL", "not a FIFO"},
    {ELOOP, "ELOOP", "not a FIFO"},    {EPIPE, "EPIPE", "no reader"},
    {EACCES, "EACCES", "no access"},
};

}  // namespace

std::string send_error(long long err) {
  for (const Meaning &m : kMeanings)
    if (m.err == err) return std::string(m.name) + " (" + m.meaning + ")";
  return "errno " + std::to_string(err) + " (" + strerror(static_cast<int>(err)) + ")";
}

}  // namespace zamto_msg
