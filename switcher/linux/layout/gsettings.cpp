// The switch over a desktop's own left-handed setting, a boolean GSettings key kept by
// dconf: GNOME's (also Pantheon's, Unity's and Budgie's), MATE's and Cinnamon's. The
// desktop's own daemon applies it to the devices (GNOME's and Cinnamon's window managers,
// mate-settings-daemon); without it, the value is saved and waits for it. The key is read
// back from the store once written.
#include <string>

#include "linux/peers/dconf.h"
#include "linux/session.h"

namespace tovik {
namespace {

constexpr char kKey[] = "left-handed";

// Where one desktop keeps it.
struct DesktopKey {
  const char* purpose;  // for messages: "GNOME's settings"
  const char* schema;   // a schema with the boolean key left-handed
};

class DesktopSetting final : public MouseBackend {
 public:
  explicit DesktopSetting(const DesktopKey& desktop)
      : schema_(desktop.schema), store_(desktop.purpose), path_(store_.SchemaPath(schema_, kKey) + kKey) {
    GVariant* fallback = store_.SchemaDefault(schema_, kKey);
    default_ = store_.is_of_type(fallback, G_VARIANT_TYPE_BOOLEAN) && store_.get_boolean(fallback);
    store_.variant_unref(fallback);
  }

  bool Swapped() override { return Read(); }

  void SetSwapped(bool swapped) override {
    const std::string what = std::string(schema_) + " " + kKey;
    store_.Change({{path_, store_.new_boolean(swapped)}}, what);
    if (Read() != swapped) Fail("the settings store did not keep %s", what.c_str());
  }

 private:
  // The key as the store has it, or the schema's default where it has none.
  bool Read() {
    GVariant* value = store_.Read(path_, "b");
    if (!value) return default_;
    const bool on = store_.get_boolean(value);
    store_.variant_unref(value);
    return on;
  }

  const char* schema_;
  DconfStore store_;
  std::string path_;  // the key's path in dconf
  bool default_ = false;
};

void SwitchDesktopSetting(std::u16string_view text, const DesktopKey& desktop) {
  DesktopSetting setting(desktop);
  SwitchOnce(setting, text);
}

}  // namespace

void SwitchGnomeSetting(std::u16string_view text) {
  SwitchDesktopSetting(text, {N_("GNOME's settings"), "org.gnome.desktop.peripherals.mouse"});
}

void SwitchMateSetting(std::u16string_view text) {
  SwitchDesktopSetting(text, {N_("MATE's settings"), "org.mate.peripherals-mouse"});
}

void SwitchCinnamonSetting(std::u16string_view text) {
  SwitchDesktopSetting(text, {N_("Cinnamon's settings"), "org.cinnamon.desktop.peripherals.mouse"});
}

}  // namespace tovik
