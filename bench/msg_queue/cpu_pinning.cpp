/*
 * Reads the CPU mask once, then pins the calling thread to one CPU of that list or gives it the
 * whole list back.
 */
#include "cpu_pinning.h"

#include <pthread.h>
#include <sched.h>

namespace zamto_bench {
namespace {

void pin_to_set(const std::vector<int> &cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

}  // namespace

const std::vector<int> &allowed_cpus() {
  // sched_getaffinity(0) reads the calling thread's own mask, so this must first run before that
  // thread is pinned; pin_side ensures it by asking here first.
  static const std::vector<int> cpus = [] {
    cpu_set_t set;
    std::vector<int> found;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return found;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) found.push_back(c);
    return found;
  }();
  return cpus;
}

bool pin_side(int side) {
  const std::vector<int> &cpus = allowed_cpus();
  if (cpus.size() < 2) return false;
  pin_to_set({cpus[static_cast<size_t>(side)]});
  return true;
}

void unpin() { pin_to_set(allowed_cpus()); }

}  // namespace zamto_bench
