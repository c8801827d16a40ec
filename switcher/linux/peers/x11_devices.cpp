/*
 * Opens the X display that DISPLAY names and lists its XInput pointer devices. PointerDeviceQuery
 * sends its atom requests and the extension prefetch when it is constructed. Read then collects
 * them, asks for the devices, and sends every device's property and button-map requests in one
 * pass before reading any reply in a second pass, so the requests travel together. Each kept
 * device's own_swap combines its libinput left-handed property with whether its button map
 * exchanges buttons 1 and 3.
 */
#include "linux/peers/x11_devices.h"

#include "linux/deadline.h"
#include "linux/session.h"
#include "linux/pointer_layers.h"

namespace tovik {
namespace {

constexpr char kLeftHandedProperty[] = "libinput Left Handed Enabled";
constexpr char kXtestProperty[] = "XTEST Device";

// Waits for the reply. A failed request gives XCB_ATOM_NONE, and so does a name interned with
// only_if_exists that no client has named.
xcb_atom_t AtomOf(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
  ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(connection, cookie, nullptr));
  return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_input_xi_get_property_cookie_t AskProperty(xcb_connection_t* connection, xcb_input_device_id_t id,
                                               xcb_atom_t property) {
  // A cookie with sequence 0 marks a request never sent; PropertyByte checks for it instead of
  // waiting.
  if (property == XCB_ATOM_NONE) return {0};
  // Asks for the start of the value only, from offset 0, without deleting it; the first byte is
  // all that is read.
  return xcb_input_xi_get_property(connection, id, 0, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
}

// The first byte of a property asked for with AskProperty, where the device has it.
std::optional<std::uint8_t> PropertyByte(xcb_connection_t* connection, xcb_input_xi_get_property_cookie_t cookie) {
  if (cookie.sequence == 0) return std::nullopt;
  ReplyPtr<xcb_input_xi_get_property_reply_t> value(xcb_input_xi_get_property_reply(connection, cookie, nullptr));
  // Format 8 means the items are bytes; another format, or no item at all, counts as no value.
  if (!value || value->format != 8 || value->num_items < 1) return std::nullopt;
  return *static_cast<const std::uint8_t*>(xcb_input_xi_get_property_items(value.get()));
}

}  // namespace

X11Display::X11Display() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) Fail("no display: DISPLAY is not set, and this is no GNOME session");
  name_ = display;
  Awaiting(Say("the X server at display \"%s\"", name_));
  // With a null name, xcb_connect reads DISPLAY itself. It returns a connection object even when
  // it fails, so the error must be checked separately.
  connection_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection_)) Fail("cannot open display \"%s\"", name_);
}

X11Display::~X11Display() { xcb_disconnect(connection_); }

PointerDeviceQuery::PointerDeviceQuery(xcb_connection_t* connection)
    : connection_(connection),
      // Only where a driver has named a property (only_if_exists) can a device have it.
      left_handed_cookie_(xcb_intern_atom(connection, 1, sizeof kLeftHandedProperty - 1, kLeftHandedProperty)),
      xtest_cookie_(xcb_intern_atom(connection, 1, sizeof kXtestProperty - 1, kXtestProperty)) {
  // Asks for the extension data now, so that xcb_get_extension_data in Read need not start its own
  // round trip.
  xcb_prefetch_extension_data(connection, &xcb_input_id);
}

std::vector<PointerDevice> PointerDeviceQuery::Read() {
  // Kept for left_handed_atom().
  left_handed_atom_ = AtomOf(connection_, left_handed_cookie_);
  const xcb_atom_t xtest_atom = AtomOf(connection_, xtest_cookie_);
  std::vector<PointerDevice> found;
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection_, &xcb_input_id);
  // A server without XInput yields an empty list.
  if (!input || !input->present) return found;
  // The server takes the version first, as XI2 asks, and the devices right after it.
  const xcb_input_xi_query_version_cookie_t version_cookie = xcb_input_xi_query_version(connection_, 2, 0);
  const xcb_input_xi_query_device_cookie_t devices_cookie = xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL);
  // The version reply is waited for but not used.
  std::free(xcb_input_xi_query_version_reply(connection_, version_cookie, nullptr));
  ReplyPtr<xcb_input_xi_query_device_reply_t> devices(
      xcb_input_xi_query_device_reply(connection_, devices_cookie, nullptr));
  if (!devices) return found;

  struct Asked {
    xcb_input_device_id_t id;
    std::string name;
    xcb_input_xi_get_property_cookie_t left_handed, xtest;
    xcb_input_get_device_button_mapping_cookie_t map;
  };
  std::vector<Asked> asked;
  for (xcb_input_xi_device_info_iterator_t device = xcb_input_xi_query_device_infos_iterator(devices.get());
       device.rem > 0; xcb_input_xi_device_info_next(&device)) {
    // Only enabled slave pointers are kept; master devices and keyboards are skipped.
    if (device.data->type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || !device.data->enabled) continue;
    const xcb_input_device_id_t id = device.data->deviceid;
    asked.push_back({id,
                     std::string(xcb_input_xi_device_info_name(device.data),
                                 xcb_input_xi_device_info_name_length(device.data)),
                     AskProperty(connection_, id, left_handed_atom_), AskProperty(connection_, id, xtest_atom),
                     xcb_input_get_device_button_mapping(connection_, static_cast<std::uint8_t>(id))});
  }
  for (const Asked& a : asked) {
    const std::optional<std::uint8_t> left_handed = PropertyByte(connection_, a.left_handed);
    const bool xtest = PropertyByte(connection_, a.xtest).has_value();
    ReplyPtr<xcb_input_get_device_button_mapping_reply_t> map(
        xcb_input_get_device_button_mapping_reply(connection_, a.map, nullptr));
    // A device is dropped where it has the XTEST property with any value, or a map too short to
    // hold button 3.
    if (xtest || !map || map->map_size < 3) continue;
    PointerDevice device{a.id, a.name, std::nullopt, {}, false};
    device.map.assign(xcb_input_get_device_button_mapping_map(map.get()),
                      xcb_input_get_device_button_mapping_map(map.get()) + map->map_size);
    const std::optional<bool> map_exchanged = ButtonsExchanged(device.map[0], device.map[2]);
    // Devices for which ButtonsExchanged gives nothing are skipped.
    if (!map_exchanged) continue;
    if (left_handed) device.left_handed = *left_handed != 0;
    // An unset property counts as false. So a device with no property and an exchanged map has
    // own_swap true, and a left-handed device with an exchanged map has it false.
    device.own_swap = device.left_handed.value_or(false) != *map_exchanged;
    found.push_back(std::move(device));
  }
  return found;
}

}  // namespace tovik
