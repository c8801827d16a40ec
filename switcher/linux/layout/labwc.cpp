// The switch over labwc's libinput settings in rc.xml, where Raspberry Pi OS's own mouse
// panel writes it: <libinput><device category="..."><leftHanded>yes|no</leftHanded>.
// labwc gives each pointer one category (its name, else its type, else the last
// "default"), and takes nothing from the others, so every category that can apply to a
// pointer gets the value, and a "default" is added where the file has none. labwc 0.9.1
// and older keep a device left-handed when its element goes, so the right hand is an
// explicit "no". The files are those labwc reads (peers/labwc.h); tovik writes the user's,
// every other byte kept (peers/rc_xml.h), and then has labwc reload it.
//
// The layout reads as swapped when the category each pointer can meet says yes: the last
// category of each name in labwc's order, and where no "default" stands, labwc's own
// (unset, the right hand).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "linux/peers/labwc.h"
#include "linux/peers/rc_xml.h"
#include "linux/session.h"

namespace tovik {
namespace {

constexpr char kLayoutPurpose[] = N_("labwc's configuration");

struct Category {
  std::string category;
  std::string path;  // the file it stands in
  bool left_handed;
};

std::vector<Category> CategoriesInEffect(const std::vector<Labwc::Read>& files) {
  std::vector<Category> found;
  bool has_default = false;
  for (const Labwc::Read& read : files) {
    for (const RcXmlCategory& category : read.file.categories) {
      if (!category.pointer()) continue;
      found.erase(std::remove_if(found.begin(), found.end(),
                                 [&](const Category& earlier) { return earlier.category == category.category; }),
                  found.end());
      found.push_back({category.category, read.path, category.left_handed.value_or(false)});
      has_default = has_default || category.category == "default";
    }
  }
  if (!has_default) found.push_back({"default", "", false});
  return found;
}

class LabwcLayout final : public MouseBackend {
 public:
  LabwcLayout() : labwc_(kLayoutPurpose) {
    bool all = true, any = false;
    for (const Category& category : CategoriesInEffect(labwc_.ReadWith(labwc_.start()))) {
      all = all && category.left_handed;
      any = any || category.left_handed;
    }
    swapped_ = all;
    mixed_ = any && !all;
  }

  bool Swapped() override { return swapped_; }
  bool Mixed() override { return mixed_; }

  void SetSwapped(bool swapped) override {
    std::string why;
    const std::optional<std::string> text = WithLeftHanded(labwc_.start(), swapped, &why);
    if (!text) Fail("cannot change %s: %s; tovik leaves it as it is", labwc_.user_file().c_str(), why.c_str());
    for (const Category& category : CategoriesInEffect(labwc_.ReadWith(*text))) {
      if (category.left_handed == swapped) continue;
      if (swapped) {
        Fail("labwc also reads %s, whose <device category=\"%s\"> would keep that pointer right-handed, and tovik "
             "changes only %s: set leftHanded there; nothing was changed",
             category.path.c_str(), category.category.c_str(), labwc_.user_file().c_str());
      }
      Fail("labwc also reads %s, whose <device category=\"%s\"> would keep that pointer left-handed, and tovik "
           "changes only %s: set leftHanded there; nothing was changed",
           category.path.c_str(), category.category.c_str(), labwc_.user_file().c_str());
    }
    labwc_.Write(*text, kLayoutPurpose);
  }

 private:
  Labwc labwc_;
  bool swapped_ = false;
  bool mixed_ = false;
};

}  // namespace

void SwitchLabwcInputs(std::u16string_view text) {
  LabwcLayout layout;
  SwitchOnce(layout, text);
}

}  // namespace tovik
