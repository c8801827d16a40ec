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
// either, it holds state: Enabled, which a new file needs. None leaves a device's own
// setting alone, so the right hand is Some(false), never None.
//
// The layout reads as swapped when every left_handed there is Some(true) (a None reads as
// the right hand, libinput's default). A change sets it in each file and in each entry of
// input_devices, every other byte kept, each file replaced whole and read back; where one
// fails, those already written get their old text back.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config_file.h"
#include "linux_session.h"
#include "ron_fields.h"

namespace tovik {
namespace {

constexpr char kFolder[] = "/cosmic/com.system76.CosmicComp/v1/";
constexpr char kField[] = "left_handed";
constexpr char kNewFile[] = "(\n    state: Enabled,\n)\n";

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
    const std::string folder = ConfigHome("COSMIC's input settings") + kFolder;
    bool all = true, any = false;
    for (const char* name : {"input_default", "input_touchpad", "input_devices"}) {
      File file{folder + name, ReadConfigFile(folder + name), {}};
      const bool devices = std::string_view(name) == "input_devices";
      file.text = file.before ? *file.before : DefaultFile(name).value_or(devices ? "" : kNewFile);
      if (file.text.empty()) continue;  // no devices of their own
      const std::optional<std::vector<OptionalBool>> values = ReadOptionalBools(file.text, kField);
      if (!values) {
        Fail("cannot read %s in %s: it is not the RON COSMIC writes", kField,
             file.before ? file.path.c_str() : ("the default " + std::string(name)).c_str());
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
    ChangeEach(
        files_.size(),
        [&](std::size_t i, std::string* failure) {
          const File& file = files_[i];
          const std::string text = *WriteOptionalBools(file.text, kField, swapped);
          if (!ReplaceConfigFile(file.path, text, failure)) return false;
          const std::optional<std::string> now = ReadConfigFile(file.path);
          if (now != text) *failure = "COSMIC's " + file.path + " did not keep what tovik wrote";
          return now == text;
        },
        [&](std::size_t i) {
          const File& file = files_[i];
          std::string ignored;
          if (file.before) return ReplaceConfigFile(file.path, *file.before, &ignored);
          return std::remove(file.path.c_str()) == 0;
        },
        /*put_back_failed=*/true, "files");
  }

 private:
  struct File {
    std::string path;
    std::optional<std::string> before;  // the user's file as it was, or none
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
