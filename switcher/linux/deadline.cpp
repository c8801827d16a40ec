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
  std::size_t consequence;  // where "; <consequence>" starts in text, or size
};
Line lines[2];
std::atomic<int> current{-1};
std::atomic<bool (*)()> undo_now{nullptr};
std::atomic<bool> deferring{false};
std::atomic<int> deferred{0};  // the termination signal that came while deferring, or 0
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<bool (*)()>::is_always_lock_free, "read from a signal handler");

constexpr int kTerminations[] = {SIGTERM, SIGINT, SIGHUP};

// The signals the handlers keep away from each other and HoldSignals keeps away.
sigset_t Held() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGALRM);
  for (const int signal : kTerminations) sigaddset(&held, signal);
  return held;
}

void Write(const char* text, std::size_t size) { static_cast<void>(WriteWithin(STDERR_FILENO, text, size)); }

void WriteNotUndone(bool undone) {
  constexpr char kNotUndone[] = "; not all could be put back";
  if (!undone) Write(kNotUndone, sizeof kNotUndone - 1);
  Write("\n", 1);
}

const char* SignalName(int signal) { return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP"; }

// Ends the process by `signal`, as it would have ended without tovik's handler.
[[noreturn]] void EndBy(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);  // held until the mask below lets it through
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);  // not reached: the signal ends the process
}

constexpr char kStopped[] = "tovik: stopped by ";
constexpr std::size_t kLinePrefix = sizeof "tovik: " - 1;

void OnDeadline(int) {
  bool (*const undo)() = undo_now.load();
  const bool undone = !undo || undo();
  const int index = current.load();
  // A termination signal that was held back while a peer changed devices ends tovik now:
  // its line says so, and what the peer left.
  const int stopped_by = deferred.load();
  if (stopped_by) {
    Write(kStopped, sizeof kStopped - 1);
    Write(SignalName(stopped_by), std::strlen(SignalName(stopped_by)));
    Write("; ", 2);
  }
  if (index >= 0) {
    const std::size_t skip = stopped_by ? std::min(kLinePrefix, lines[index].size) : 0;
    Write(lines[index].text + skip, lines[index].size - skip);
  }
  WriteNotUndone(undone);
  if (stopped_by) EndBy(stopped_by);
  _exit(1);
}

// A termination signal: where a change is under way, it is put back and a line says so;
// where one was made (or may have been), a line says what stands; then the signal ends the
// process as it would have without this handler. While a peer changes devices one by
// one, it is only noted, for the change to put them back (or the deadline to end tovik).
void OnTermination(int signal) {
  if (deferring.load()) {
    int none = 0;
    deferred.compare_exchange_strong(none, signal);
    return;
  }
  bool (*const undo)() = undo_now.load();
  const int said = current.load();
  if (undo || (said >= 0 && lines[said].consequence < lines[said].size)) {
    const bool undone = !undo || undo();
    const char* name = SignalName(signal);
    Write(kStopped, sizeof kStopped - 1);
    Write(name, std::strlen(name));
    const int index = current.load();
    if (index >= 0) Write(lines[index].text + lines[index].consequence, lines[index].size - lines[index].consequence);
    WriteNotUndone(undone);
  }
  EndBy(signal);
}

}  // namespace

namespace {

// Publishes `line`, whose consequence starts at `at`.
void Publish(const std::string& line, std::size_t at) {
  HoldSignals hold;  // the spare one may be the one a handler read last
  Line& spare = lines[current.load() == 0 ? 1 : 0];
  spare.size = std::min(line.size(), sizeof spare.text);
  spare.consequence = std::min(at, spare.size);
  std::memcpy(spare.text, line.data(), spare.size);
  current.store(&spare == &lines[0] ? 0 : 1);
}

}  // namespace

void Awaiting(std::string_view peer, std::string_view consequence) {
  std::string line = "tovik: " + EscapeControls(Say("%s did not answer within %d seconds", std::string(peer).c_str(),
                                                    kDeadlineSeconds));
  const std::size_t at = line.size();
  if (!consequence.empty()) line += "; " + EscapeControls(consequence);
  Publish(line, at);
}

void Consequence(std::string_view consequence) {
  const int index = current.load();
  if (index < 0) return;
  std::string line(lines[index].text, lines[index].consequence);
  const std::size_t at = line.size();
  if (!consequence.empty()) line += "; " + EscapeControls(consequence);
  Publish(line, at);
}

void SetDeadlineUndo(bool (*undo)()) { undo_now.store(undo); }

void DeferTermination(bool defer) { deferring.store(defer); }

int DeferredTermination() { return deferred.load(); }

void EndByTermination(int signal, std::string_view consequence) {
  const std::string line = std::string(kStopped) + SignalName(signal) +
                           (consequence.empty() ? "" : "; " + EscapeControls(consequence)) + "\n";
  Write(line.data(), line.size());
  EndBy(signal);
}

HoldSignals::HoldSignals() {
  const sigset_t held = Held();
  sigprocmask(SIG_BLOCK, &held, &before_);
}

HoldSignals::~HoldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void StartDeadline() {
  struct sigaction action = {};
  action.sa_mask = Held();
  action.sa_handler = OnDeadline;
  sigaction(SIGALRM, &action, nullptr);
  action.sa_handler = OnTermination;
  for (const int signal : kTerminations) {
    struct sigaction before;
    // A signal the starter ignores (nohup's SIGHUP) stays ignored.
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);  // a blocked mask is inherited through exec
  Awaiting(_("the desktop"));
  alarm(kDeadlineSeconds);
}

void StopDeadline() {
  alarm(0);
  SetDeadlineUndo(nullptr);
}

}  // namespace tovik
