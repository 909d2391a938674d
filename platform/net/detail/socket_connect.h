// TCP connections for network ports: name resolution and connecting that
// never outlast a deadline, and the socket options of an open port.
// Internal to the platform layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device/detail/io_timing.h"
#include "platform/types.h"

namespace platform::detail {

// A non-blocking connected socket, or -1 with *error set: ERROR_FILE_NOT_FOUND
// when the host is unknown, refuses, is unreachable or does not answer by
// `deadline`; ERROR_OPERATION_ABORTED when `wake_fd` became readable.
int ConnectTcp(const std::string& host, std::uint16_t port, Clock::time_point deadline, int wake_fd,
               DWORD* error);

// No delay for small writes; keepalive and a user time-out, so a peer that
// vanished without a word is noticed within a minute.
void ConfigureOpenSocket(int fd);

}  // namespace platform::detail
