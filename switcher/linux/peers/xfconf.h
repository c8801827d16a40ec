// Xfce's settings store, xfconfd, as it names itself on the session bus: where the
// pointers' settings and the keyboard shortcuts are both kept, each in a channel of its own.
#ifndef TOVIK_SWITCHER_LINUX_PEERS_XFCONF_H_
#define TOVIK_SWITCHER_LINUX_PEERS_XFCONF_H_

namespace tovik {

inline constexpr char kXfconfService[] = "org.xfce.Xfconf";
inline constexpr char kXfconfPath[] = "/org/xfce/Xfconf";
inline constexpr char kXfconfInterface[] = "org.xfce.Xfconf";

}  // namespace tovik

#endif  // TOVIK_SWITCHER_LINUX_PEERS_XFCONF_H_
