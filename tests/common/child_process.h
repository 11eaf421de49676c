// Steps a test runs in a forked child of its own, for what would harm or stop the test's process:
// a file size limit, an alarm, a wait that may never end.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zm::test {

// Runs `body` in a forked child, which exits 0 where it returns true and 1 where not. The status
// waitpid gives for the child, or -1 where it could not be started or waited for (no exit).
inline int StatusOfChild(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  return ::waitpid(child, &status, 0) == child ? status : -1;
}

// In a child: every later write of a file's bytes fails (EFBIG), as on a full disk: the file size
// limit at 0, and its signal ignored.
inline void LeaveNoRoomToWrite() {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_FSIZE, &none);
}

}  // namespace zm::test
