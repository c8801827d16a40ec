// The switch over COSMIC's input settings: the files of its compositor's configuration,
// $XDG_CONFIG_HOME/cosmic/com.system76.CosmicComp/v1/, each one RON value, which the
// compositor watches and applies at once, and keeps (the files are the store, as dconf is
// GNOME's):
//   input_default   mice, a struct with the field left_handed: Option<bool>;
//   input_touchpad  touchpads, the same;
//   input_devices   a map of device names to the same structs, each overriding the
//                   other two field by field for its device.
// A user's file replaces the system's default file (under $XDG_DATA_DIRS) as a whole, so
// a file tovik makes starts from the default one, every field of it kept; with no default
// either, from what cosmic-comp itself would use: for mice state: Enabled, for touchpads
// also its tap-to-click, click method and disable-while-typing. An empty file, which
// cosmic-config cannot read and so replaces by the default, counts as none. None leaves a
// device's own setting alone, so the right hand is Some(false), never None.
//
// The layout reads as swapped when every left_handed there is Some(true) (a None reads as
// the right hand, libinput's default). A change sets it in each file and in each entry of
// input_devices, every other byte kept, the files replaced whole and read back, all or
// none.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "linux/peers/config_file.h"
#include "linux/session.h"
#include "linux/peers/ron.h"

namespace tovik {
namespace {

constexpr char kFolder[] = "/cosmic/com.system76.CosmicComp/v1/";
constexpr char kField[] = "left_handed";
// cosmic-comp's own defaults, where there is no file at all.
constexpr char kNewMice[] = "(\n    state: Enabled,\n)\n";
constexpr char kNewTouchpads[] =
    "(\n    state: Enabled,\n    click_method: Some(Clickfinger),\n    disable_while_typing: Some(true),\n"
    "    tap_config: Some((\n        enabled: true,\n        button_map: Some(LeftRightMiddle),\n        drag: true,\n"
    "        drag_lock: false,\n    )),\n)\n";

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The first default file of that name in $XDG_DATA_DIRS, or nothing.
std::optional<std::string> DefaultFile(const std::string& name) {
  for (const std::string& folder : SearchFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
    if (std::optional<std::string> text = ReadConfigFile(folder + kFolder + name)) return text;
  }
  return std::nullopt;
}

class CosmicInputs final : public MouseBackend {
 public:
  CosmicInputs() {
    const std::string folder = ConfigHome(N_("COSMIC's input settings")) + kFolder;
    bool all = true, any = false;
    for (const auto& [name, built_in] :
         {std::pair{"input_default", kNewMice}, {"input_touchpad", kNewTouchpads}, {"input_devices", ""}}) {
      const std::optional<std::string> user = ReadConfigFile(folder + name);
      const bool devices = std::string_view(name) == "input_devices";
      const bool own = user && !Blank(*user);
      std::optional<std::string> fallback = own ? user : DefaultFile(name);
      if (!fallback || Blank(*fallback)) fallback = built_in;
      File file{folder + name, user, *fallback};
      if (Blank(file.text)) continue;  // no devices of their own
      const std::optional<std::vector<OptionalBool>> values = ReadOptionalBools(file.text, kField);
      if (!values) {
        Fail("cannot read %s in %s: it is not the RON COSMIC writes", kField,
             own ? file.path.c_str() : Say("the default %s", name).c_str());
      }
      for (const OptionalBool value : *values) {
        if (devices && value == OptionalBool::kNone) continue;  // follows the others
        all = all && value == OptionalBool::kTrue;
        any = any || value == OptionalBool::kTrue;
      }
      files_.push_back(std::move(file));
    }
    swapped_ = all;
    mixed_ = any && !all;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    std::vector<ConfigFileChange> changed;
    for (const File& file : files_) changed.push_back({file.path, file.before, *WriteOptionalBools(file.text, kField, swapped)});
    std::string failure;
    if (!ReplaceConfigFiles(changed, N_("COSMIC's input settings"), &failure)) Fail(failure);
  }

 private:
  struct File {
    std::string path;
    std::optional<std::string> before;  // the user's file as read, if any
    std::string text;                   // what a change starts from
  };

  std::vector<File> files_;
  bool swapped_ = false;
  bool mixed_ = false;
};

}  // namespace

void SwitchCosmicInputs(std::u16string_view text) {
  CosmicInputs inputs;
  SwitchOnce(inputs, text);
}

}  // namespace tovik
