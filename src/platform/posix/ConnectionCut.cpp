// SPDX-License-Identifier: MIT
#include "platform/ConnectionCut.h"

#include <sys/socket.h>

namespace kov {

// Wakes every wait on the socket, in this process and any other that shares it.
void ShutDownConnection(int descriptor) noexcept { shutdown(descriptor, SHUT_RDWR); }

}  // namespace kov
