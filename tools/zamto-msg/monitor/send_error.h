// send_error.h - a failed send's system error as every output of the monitor names it.
#ifndef ZAMTO_MSG_SEND_ERROR_H
#define ZAMTO_MSG_SEND_ERROR_H

#include <string>

namespace zamto_msg {

// "EAGAIN (queue full)", "ENXIO (no reader)", ...: the errno's name and what it means for a
// queue; for an errno a send does not expect, its name (or number) and the system's text.
std::string send_error(long long err);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_SEND_ERROR_H
