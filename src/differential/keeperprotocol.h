// What tokendump and its keeper program (keeper.cpp, where the protocol
// is written down) agree on.

#ifndef KEEPERPROTOCOL_H
#define KEEPERPROTOCOL_H

#include <cstdint>

namespace KeeperProtocol {
// The launcher's end of its socket.
inline constexpr int LAUNCHER_FD = 3;
// The descriptors a request carries: the command's stdin, stdout and
// stderr, the control pipe's read end, the status pipe's write end.
inline constexpr int REQUEST_FDS = 5;
// The most bytes of strings a request may carry: more than the system
// lets a command's arguments and environment hold.
inline constexpr std::uint64_t MAX_REQUEST = 64 * 1024 * 1024;
// The kinds of the keeper's records on the status pipe.
inline constexpr int EXEC_FAILED = 1; // then the errno
inline constexpr int EXITED = 2;      // then the status
inline constexpr int SIGNALLED = 3;   // then the signal
} // namespace KeeperProtocol

#endif // KEEPERPROTOCOL_H
