// One deadline for the whole talk with the desktop. A peer that accepts a connection and
// then stalls (an X server, sway, the session bus, dconf, KWin) would otherwise hold tovik,
// and with it the lock that every later start waits for, for as long as it likes; and some
// of that talk happens inside libraries (libxcb's handshake, GDBus, dconf) that take no
// time limit. So the limit is the process's own: a timer armed once, which, when it
// passes, writes one line naming the peer being waited for and ends the process with
// status 1.
//
// A change that must be put back where tovik is stopped half-way (its files) is put back
// by the same means when a termination signal (SIGTERM, SIGINT, SIGHUP) ends tovik: the
// put-back runs, one line says so, and the signal then ends the process as it would have.
// Where a change was made, or may have been in part (Awaiting's consequence says what
// stands), a termination signal's line says that too; before any, the signal ends tovik
// without a line.
#ifndef TOVIK_SWITCHER_LINUX_DEADLINE_H_
#define TOVIK_SWITCHER_LINUX_DEADLINE_H_

#include <signal.h>

#include <string_view>

namespace tovik {

inline constexpr int kDeadlineSeconds = 5;

// Arms the timer: the rest of the start has kDeadlineSeconds. Installs the termination
// signals' handlers too.
void StartDeadline();

// Disarms the timer, and clears the put-back: what follows waits on no peer.
void StopDeadline();

// Names what tovik waits for from now on, for the line the deadline writes:
// "tovik: <peer> did not answer within 5 seconds", then "; <consequence>" where one is
// given (what was already changed and stays so). Both are copied. A termination signal's
// line is "tovik: stopped by SIGTERM", then the same consequence; it is written where a
// consequence is given or an undo is set.
void Awaiting(std::string_view peer, std::string_view consequence = {});

// Keeps the peer that Awaiting named, with `consequence` in place of its consequence.
void Consequence(std::string_view consequence);

// Where the deadline passes, or a termination signal comes, while `undo` is set, it calls
// `undo` first, which must use only async-signal-safe calls and says whether it put
// everything back; where it could not, the line ends in "; not all could be put back".
// Null clears it.
void SetDeadlineUndo(bool (*undo)());

// While `defer` is set, a termination signal is only noted (the first), and tovik goes on:
// for a change over a peer, device by device, which then puts back what it changed while
// the peer still answers, and ends by the signal (EndByTermination). Where the peer does
// not answer, the deadline ends tovik by the signal, its line "tovik: stopped by SIGTERM;
// <peer> did not answer within 5 seconds; <consequence>".
void DeferTermination(bool defer);
// The termination signal noted while deferring, or 0.
int DeferredTermination();
// Writes "tovik: stopped by <signal>; <consequence>" and ends the process by `signal`.
[[noreturn]] void EndByTermination(int signal, std::string_view consequence);

// Keeps the deadline's and the termination signals away while it lives, so that a step
// and its record (a file made and noted for the put-back) are never parted. Only for
// steps that cannot block.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t before_;
};

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_DEADLINE_H_
