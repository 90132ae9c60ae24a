// The library's exported interface as other programs see it.
#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi_c_view.h"
#include "zamto_os_api.h"

namespace {

const std::set<std::string> kContract = {
    // records
    "zamto_os_data", "zamto_conf", "POSLOG_STATUS",
    // start-up, memory
    "zamto_common_init", "zamto_mem_module_init", "zamto_malloc", "zamto_calloc", "zamto_free",
    "zamto_show_leak", "zamto_get_total_mem_usage", "zamto_print_mem_end_mark",
    // queues
    "zamto_msg_queue_module_init", "zamto_msg_queue_create", "zamto_msg_alloc",
    "zamto_msg_free", "zamto_msg_send", "zamto_msg_receive",
    // timers
    "zamto_timer_module_init", "zamto_timer_start", "zamto_abs_timer_start",
    "zamto_timer_cancel",
    // threads
    "zamto_thread_module_init", "zamto_thread_create", "zamto_thread_start",
    "zamto_thread_exit", "zamto_thread_wait_for_exit", "zamto_thread_check_stack",
    "zamto_thread_sleep_msecs",
    // clocks and helpers
    "zamto_time_ms", "zamto_time_ms_monotonic", "zamto_time_ms_android_boot",
    "zamto_uuid_is_unknown", "zamto_remove_file", "zamto_mac_addr_to_i64",
    "zamto_mac_addr_match_range",
    // configuration, names, alarm, JSON, diagnostic log
    "zamto_conf_init", "zamto_get_name_from_val", "zamto_get_msg_name",
    "zamto_get_module_name", "alarm_request_wakeup_interval", "zamto_convert_to_json_array",
    "zamto_convert_str_array_to_json_array", "zamto_convert_to_json_string", "pos_init_diag",
    "pos_log", "pos_log_hdr", "pos_log_ipc_hdr", "pos_log_status", "pos_free_diag"};

// The lines a binutils tool prints about the built library.
std::vector<std::string> tool_lines(const std::string &tool, const std::string &options) {
  const std::string command = tool + " " + options + " " + ZAMTO_LIBRARY_FILE;
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  std::vector<std::string> lines;
  if (!pipe) return lines;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) lines.emplace_back(line);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

// Defined dynamic symbols of the built library, read with nm.
std::set<std::string> exported_symbols() {
  std::set<std::string> names;
  for (const std::string &line : tool_lines(ZAMTO_NM, "-D --defined-only --format=posix"))
    names.insert(line.substr(0, line.find(' ')));
  return names;
}

// The library's DT_NEEDED entries, read with readelf.
std::vector<std::string> needed_libraries() {
  std::vector<std::string> needed;
  const std::string marker = "Shared library: [";
  for (const std::string &line : tool_lines(ZAMTO_READELF, "--dynamic --wide")) {
    const size_t start = line.find(marker);
    if (start == std::string::npos) continue;
    const size_t name = start + marker.size();
    needed.push_back(line.substr(name, line.find(']', name) - name));
  }
  return needed;
}

bool starts_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(AbiSymbols, LibraryExportsExactlyTheContract) {
  std::set<std::string> exported = exported_symbols();
  std::set<std::string> extra, missing;
  for (const auto &name : exported)
    if (!kContract.count(name)) extra.insert(name);
  for (const auto &name : kContract)
    if (!exported.count(name)) missing.insert(name);
  std::string report;
  for (const auto &name : extra) report += " +" + name;
  for (const auto &name : missing) report += " -" + name;
  EXPECT_TRUE(extra.empty() && missing.empty()) << "differs from the contract:" << report;
}

// A module must not inherit a C++ runtime from the library: it may need the C library (with
// its loader, and libm, libdl, libpthread where they are split off), liblog and the platform's
// libraries, plus a sanitizer's runtime in a sanitized build.
TEST(AbiDependencies, LibraryNeedsNoCxxRuntime) {
  std::vector<std::string> allowed = {"libc.so",   "libm.so",        "libdl.so",
                                      "libpthread.so", "ld-linux",   "liblog.so",
                                      "libzamto_host_"};
  if (ZAMTO_SANITIZED)
    for (const char *runtime : {"libasan.so", "libubsan.so", "libtsan.so", "libclang_rt."})
      allowed.push_back(runtime);
  const std::vector<std::string> needed = needed_libraries();
  EXPECT_FALSE(needed.empty());
  for (const std::string &library : needed) {
    bool known = false;
    for (const std::string &prefix : allowed) known = known || starts_with(library, prefix);
    EXPECT_TRUE(known) << "the library needs " << library;
  }
}

TEST(AbiRecords, CAndCxxAgreeOnEveryLayout) {
  zamto_c_view c{};
  zamto_c_view_of_records(&c);
  EXPECT_EQ(c.msg, sizeof(zamto_msg_s_type));
  EXPECT_EQ(c.msg, 32u);
  EXPECT_EQ(c.timer, sizeof(zamto_timer_s_type));
  EXPECT_EQ(c.thread, sizeof(zamto_thread_s_type));
  EXPECT_EQ(c.mem_entry, sizeof(zamto_mem_entry_s_type));
  EXPECT_EQ(c.os_data, sizeof(zamto_os_data_s_type));
  EXPECT_EQ(c.conf, sizeof(zamto_conf_s_type));
  EXPECT_EQ(c.conf_ssid_pwd, offsetof(zamto_conf_s_type, SSID_PWD));
  EXPECT_EQ(c.os_data_mem_table, offsetof(zamto_os_data_s_type, mem_table));
  EXPECT_EQ(c.os_data_wr_fd, offsetof(zamto_os_data_s_type, msg_queue_wr_fd));
}

}  // namespace
