// One zalMora per user: a later start (a package opened from the file manager, say) hands its
// configuration packages to the running program, which opens them as it opens a document sent by
// the desktop, and ends. The two meet on a local socket in a folder of the user's own
// ($XDG_RUNTIME_DIR/zalMora, mode 0700, checked to belong to the user before it is used).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zm {

// The socket's path; "" when no private folder can be had (no single-instance check then).
std::string InstanceSocketPath();

enum class HandOver {
  kNoneRunning,  // nothing listens: this program is the first
  kHandedOver,   // the running program took the packages: this one ends
  kNoAnswer,     // a program listens but does not answer (or is not this user's): never replaced
};
// Gives `paths` (made absolute) to the running program; waits at most `timeoutMs` for its
// answer. Blocks; safe on any thread.
HandOver HandToRunningInstance(const std::vector<std::string>& paths, int timeoutMs = 3000);

// Listens for later starts on the GUI thread; `received` gets each start's packages (possibly
// none: the program is only brought forward). Only starts of the same user are heard; a
// connection that sends nothing is closed after a short time, and only a few are served at once.
// False when the socket cannot be had, or when a program listens on it (it is never removed).
bool ListenForLaterStarts(std::function<void(const std::vector<std::string>&)> received);
void StopListening();

// The program's own handling: the packages are opened by the GUI timer as documents sent by the
// desktop (after the start-up when it is not finished yet), and the shown view comes forward.
bool ListenForLaterStartsOfTheProgram();

}  // namespace zm
