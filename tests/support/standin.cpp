#include "standin.h"

#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

namespace zamto_test {

const char kBuiltInAlarmPath[] = "/dev/socket/location/mq/alarm_svc";

namespace {

// The library's executable segments, found once.
struct Range {
  uintptr_t start, end;
};
constexpr int kMaxRanges = 8;
Range library_code[kMaxRanges];
int library_code_count = 0;  // atomic builtins only: see ZAMTO_RUNTIME_SAFE
std::once_flag library_code_searched;

int take_library_code(struct dl_phdr_info *info, size_t, void *) {
  if (info->dlpi_name == nullptr || strstr(info->dlpi_name, "libzamto_os_api.so") == nullptr)
    return 0;
  int count = 0;
  for (int i = 0; i < info->dlpi_phnum && count < kMaxRanges; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    library_code[count++] = {start, start + segment.p_memsz};
  }
  __atomic_store_n(&library_code_count, count, __ATOMIC_RELEASE);
  return 1;
}

// No state here has a destructor: the timer thread may still connect while the process runs
// its exit handlers.
std::mutex alarm_mutex;
char alarm_target[sizeof(sockaddr_un::sun_path)] = "/nonexistent/zamto-test/alarm_svc";

}  // namespace

void *next_definition_of(void *standin) {
  Dl_info info;
  void *next = nullptr;
  // dladdr reports the nearest symbol at or below an address, so the start must match exactly, or
  // the look-up would use another function's name.
  if (dladdr(standin, &info) != 0 && info.dli_sname != nullptr && info.dli_saddr == standin)
    next = dlsym(RTLD_NEXT, info.dli_sname);
  if (next == nullptr) {
    fprintf(stderr, "no definition behind the stand-in at %p\n", standin);
    abort();
  }
  return next;
}

bool find_library_code() {
  std::call_once(library_code_searched, [] { dl_iterate_phdr(take_library_code, nullptr); });
  return __atomic_load_n(&library_code_count, __ATOMIC_ACQUIRE) > 0;
}

ZAMTO_RUNTIME_SAFE bool called_from_library(const void *return_address) {
  int count = __atomic_load_n(&library_code_count, __ATOMIC_ACQUIRE);
  if (count == 0) {
    find_library_code();
    count = __atomic_load_n(&library_code_count, __ATOMIC_ACQUIRE);
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(return_address);
  for (int i = 0; i < count; ++i)
    if (at >= library_code[i].start && at < library_code[i].end) return true;
  return false;
}

void redirect_alarm_service(const std::string &path) {
  std::lock_guard<std::mutex> lock(alarm_mutex);
  snprintf(alarm_target, sizeof(alarm_target), "%s", path.c_str());
}

bool is_built_in_alarm_address(const struct sockaddr *addr, socklen_t len) {
  if (addr == nullptr || addr->sa_family != AF_UNIX) return false;
  if (len <= offsetof(struct sockaddr_un, sun_path)) return false;
  const auto *un = reinterpret_cast<const struct sockaddr_un *>(addr);
  // The path is 33 characters long and may come without its terminator. With room for exactly 33,
  // those characters alone decide; with more, the terminator is compared too, so a path ending in
  // "alarm_svc2" does not match.
  const size_t path_room = len - offsetof(struct sockaddr_un, sun_path);
  return path_room >= strlen(kBuiltInAlarmPath) &&
         strncmp(un->sun_path, kBuiltInAlarmPath, path_room) == 0;
}

struct sockaddr_un redirected_alarm_address() {
  struct sockaddr_un target;
  memset(&target, 0, sizeof(target));
  target.sun_family = AF_UNIX;
  std::lock_guard<std::mutex> lock(alarm_mutex);
  memcpy(target.sun_path, alarm_target, sizeof(target.sun_path));
  return target;
}

}  // namespace zamto_test
