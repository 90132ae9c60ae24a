// receive_standins.h - faults that the receive tests arm in the heap and in read, for calls the
// library makes from this test process (unarmed, both forward to the real ones).
#ifndef ZAMTO_TEST_RECEIVE_STANDINS_H
#define ZAMTO_TEST_RECEIVE_STANDINS_H

#include <stddef.h>

namespace zamto_test {

// False in sanitizer builds, whose runtime owns the heap: there a malloc stand-in would split it.
bool heap_standin_available();
// The next malloc of exactly `size` bytes returns null.
void fail_next_malloc_of(size_t size);

enum class ReadFault { kInterrupted, kOneByte };
// The next read from fd that asks for more than a size word fails with EINTR before reading
// anything, or reads a single byte.
void fault_next_read(int fd, ReadFault fault);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_RECEIVE_STANDINS_H
