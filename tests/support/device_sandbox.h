// device_sandbox.h - runs a test case in the device's folder layout (tests/sandbox/).
#ifndef ZAMTO_TEST_DEVICE_SANDBOX_H
#define ZAMTO_TEST_DEVICE_SANDBOX_H

namespace zamto_test {

// True in the run of a test case that run_in_device_sandbox() started inside the sandbox.
bool in_device_sandbox();

// Runs the current test case again inside the device-layout sandbox, with the build tree
// read-only, and expects that run to pass. Without bubblewrap the test is skipped, or fails
// when CI is set: there the device layout must be checked.
void run_in_device_sandbox();

}  // namespace zamto_test

#endif  // ZAMTO_TEST_DEVICE_SANDBOX_H
