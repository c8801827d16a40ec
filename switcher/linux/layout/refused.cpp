// The compositors that keep left-handed use only in a configuration file the user writes
// by hand, and read nothing else: niri (config.kdl, which it polls, and which Debian does
// not carry to test against). A program must not rewrite such a file, so tovik names the
// setting and the file in use, and changes nothing.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "linux/peers/config_file.h"
#include "linux/session.h"

namespace tovik {
namespace {

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// The first of `candidates` that exists, else the first: where the user's file would go.
std::string FileInUse(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (Exists(path)) return path;
  }
  return candidates.front();
}

}  // namespace

void RefuseNiri() {
  const char* named = std::getenv("NIRI_CONFIG");
  const std::string file = named && *named ? named
                                           : FileInUse({ConfigHome("niri's configuration") + "/niri/config.kdl",
                                                        "/etc/niri/config.kdl"});
  Fail("niri keeps left-handed use only in its configuration file, which tovik does not rewrite: set left-handed "
       "in input { mouse { } } (and touchpad { }) of %s",
       file.c_str());
}

}  // namespace tovik
