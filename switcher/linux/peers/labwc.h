// The labwc that runs this session: which rc.xml files it reads, the one tovik writes, and
// its reload. labwc reads its configuration only at start and on SIGHUP (what
// `labwc --reconfigure` sends), and names itself to its programs in LABWC_PID.
//
// Which files, by its command line (/proc/PID/cmdline):
//   -c FILE          FILE alone;
//   -C DIR           DIR/rc.xml alone;
//   otherwise        $XDG_CONFIG_HOME/labwc/rc.xml (else ~/.config), then each folder of
//                    $XDG_CONFIG_DIRS (else /etc/xdg) + /labwc/rc.xml:
//     -m (merge)     every one of them, the system's first and the user's last;
//     without        the first that is not empty, alone.
// tovik writes the user's file (FILE, DIR/rc.xml, or the one in $XDG_CONFIG_HOME). Where
// labwc reads another file alone, a new user file starts as a copy of it, so that it hides
// nothing; under merge a new user file holds only what tovik sets, so that the system's
// later changes still count.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_LABWC_H_
#define TOVIK_SWITCHER_LINUX_PEERS_LABWC_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "linux/peers/rc_xml.h"

namespace tovik {

class Labwc {
 public:
  // Checks that LABWC_PID names a labwc of this user, and reads the files it reads; where
  // it cannot, fails in one line, having changed nothing. `purpose` names what is read.
  explicit Labwc(const char* purpose);

  // The user's file, and what a change starts from: its text, else the copy, else a new
  // file.
  const std::string& user_file() const { return user_file_; }
  const std::string& start() const { return start_; }

  // The files labwc reads as it will read them once the user's file holds `user_text`, in
  // its order, each read as labwc reads it. A file other than the user's that labwc cannot
  // read counts for nothing, as for labwc.
  struct Read {
    std::string path;
    RcXmlFile file;
  };
  std::vector<Read> ReadWith(const std::string& user_text) const;

  // Writes `text` into the user's file (all or nothing, read back), then has labwc reload
  // it; fails in one line where either cannot be done.
  void Write(const std::string& text, const char* purpose) const;

 private:
  pid_t pid_ = 0;
  bool merge_ = false;
  std::string user_file_;
  std::optional<std::string> user_before_;
  std::string start_;
  std::string copied_from_;  // the file start_ is a copy of, if it is one
  std::vector<Read> system_;  // the other files labwc reads and can read, in its order, read once
};

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_LABWC_H_
