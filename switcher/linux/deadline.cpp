#include "linux/deadline.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "linux/session.h"

namespace tovik {
namespace {

// Two lines, so that the timer never reads the one being written: Awaiting fills the
// spare one and then publishes it.
struct Line {
  char text[1024];
  std::size_t size;
};
Line lines[2];
std::atomic<int> current{-1};
std::atomic<bool (*)()> undo_now{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<bool (*)()>::is_always_lock_free, "read from a signal handler");

void Write(const char* text, std::size_t size) {
  const ssize_t written = write(STDERR_FILENO, text, size);
  static_cast<void>(written);
}

void OnDeadline(int) {
  bool (*const undo)() = undo_now.load();
  const bool undone = !undo || undo();
  const int index = current.load();
  if (index >= 0) Write(lines[index].text, lines[index].size);
  constexpr char kNotUndone[] = "; not all could be put back";
  if (!undone) Write(kNotUndone, sizeof kNotUndone - 1);
  Write("\n", 1);
  _exit(1);
}

}  // namespace

void Awaiting(std::string_view peer, std::string_view consequence) {
  std::string line = "tovik: " + EscapeControls(peer) + " did not answer within " +
                     std::to_string(kDeadlineSeconds) + " seconds";
  if (!consequence.empty()) line += "; " + EscapeControls(consequence);
  Line& spare = lines[current.load() == 0 ? 1 : 0];
  spare.size = std::min(line.size(), sizeof spare.text);
  std::memcpy(spare.text, line.data(), spare.size);
  current.store(&spare == &lines[0] ? 0 : 1);
}

void SetDeadlineUndo(bool (*undo)()) { undo_now.store(undo); }

void StartDeadline() {
  struct sigaction action = {};
  action.sa_handler = OnDeadline;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);  // a blocked mask is inherited through exec
  Awaiting("the desktop");
  alarm(kDeadlineSeconds);
}

}  // namespace tovik
