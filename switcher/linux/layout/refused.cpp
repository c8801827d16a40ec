// The compositors that keep left-handed use only in a configuration file the user writes
// by hand, and read nothing else: niri (config.kdl, which it polls) and labwc (rc.xml,
// which it reloads on SIGHUP). A program must not rewrite such a file, so tovik names the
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

// Whether the file's last <leftHanded> says yes: what a flip starts from.
bool LeftHandedIn(const std::string& file) {
  const std::string text = ReadConfigFile(file).value_or("");
  constexpr char kOpen[] = "<leftHanded>";
  const std::size_t at = text.rfind(kOpen);
  if (at == std::string::npos) return false;
  std::string value = text.substr(at + sizeof kOpen - 1, text.find('<', at + 1) - at - (sizeof kOpen - 1));
  value.erase(0, value.find_first_not_of(" \t\r\n"));
  value.erase(value.find_last_not_of(" \t\r\n") + 1);
  for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return value == "yes" || value == "true";
}

void RefuseLabwc(std::u16string_view text) {
  std::vector<std::string> candidates = {ConfigHome("labwc's configuration") + "/labwc/rc.xml"};
  for (const std::string& folder : SearchFolders("XDG_CONFIG_DIRS", "/etc/xdg")) {
    candidates.push_back(folder + "/labwc/rc.xml");
  }
  const std::string file = FileInUse(candidates);
  Fail("labwc keeps left-handed use only in its configuration file, which tovik does not rewrite: set "
       "<libinput><device category=\"default\"><leftHanded>%s</leftHanded></device></libinput> in %s, then "
       "labwc --reconfigure",
       LayoutAfter(LeftHandedIn(file), text) ? "yes" : "no", file.c_str());
}

}  // namespace tovik
