// A module that defines its own zamto_malloc and zamto_free (a wrapper of its own, or a name
// clash) keeps them to itself: the library's internal calls stay bound inside the library, so
// the messages it allocates and releases are still recorded in its memory table.
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include <gtest/gtest.h>

#include "test_env.h"
#include "zamto_os_api.h"

namespace {
std::atomic<int> module_mallocs{0};
std::atomic<int> module_frees{0};
}  // namespace

extern "C" void *zamto_malloc(uint32 size, const char *, uint32) {
  ++module_mallocs;
  return malloc(size);
}

extern "C" int32 zamto_free(void *ptr, const char *, uint32) {
  ++module_frees;
  free(ptr);
  return 0;
}

namespace {

bool tracked(const void *block) {
  for (const zamto_mem_entry_s_type &entry : zamto_os_data.mem_table)
    if (entry.in_use && entry.addr == block) return true;
  return false;
}

TEST(InternalBinding, ModuleAllocatorDoesNotCaptureTheSendPath) {
  zamto_test::TempDir dir;
  zamto_common_init();
  snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s/zamto_pipe_",
           dir.path().c_str());
  ASSERT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IPE), 0);

  zamto_msg_s_type *sent = zamto_msg_alloc(ZAMTO_MODULE_IMC, ZAMTO_MODULE_IPE, 1, 8, "m.c", 1);
  ASSERT_NE(sent, nullptr);
  EXPECT_TRUE(tracked(sent));
  ASSERT_EQ(zamto_msg_send(ZAMTO_MODULE_IPE, sent), 0);
  EXPECT_FALSE(tracked(sent));

  zamto_msg_s_type *received = zamto_msg_receive(ZAMTO_MODULE_IPE);
  ASSERT_NE(received, nullptr);
  EXPECT_TRUE(tracked(received));
  EXPECT_EQ(zamto_msg_free(received, "m.c", 2), 0);
  EXPECT_FALSE(tracked(received));

  EXPECT_EQ(module_mallocs.load(), 0);
  EXPECT_EQ(module_frees.load(), 0);
}

}  // namespace
