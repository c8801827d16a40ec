#!/usr/bin/python3
"""A stand-in for KWin's input devices on the session bus, for the tests: the real KWin
offers them only with libinput, which needs input devices that this machine lacks.

    kwin_stand_in.py DEVICES [MODE]

It owns org.kde.KWin and exports /org/kde/KWin/InputDevice (interface
org.kde.KWin.InputDeviceManager, property devicesSysNames) and, for each device,
/org/kde/KWin/InputDevice/<sysName> (interface org.kde.KWin.InputDevice, properties
pointer, supportsLeftHanded and the writable leftHanded), as KWin does.

DEVICES is a comma-separated list of sysName:pointer:supportsLeftHanded:leftHanded, each
flag 0 or 1, e.g. "event3:1:1:0,event4:1:1:1". A sysName that cannot stand in an object
path ("event 1", "") is listed but has no object, as a broken peer would answer.
MODE "forgetful" accepts each change and keeps the old value; MODE "no-devices" exports
nothing but owns the name; MODE "fail-on:NAME" refuses every change of device NAME;
MODE "fail-after-first" refuses every change after the first; MODE "slow" takes a second
to describe each device.

It prints "ready" once it owns the name, then "set <sysName> <true|false>" for each
change it is asked for, and ends on SIGTERM.
"""
import re
import signal
import sys
import time

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.kde.KWin.InputDeviceManager">
    <property name="devicesSysNames" type="as" access="read"/>
  </interface>
  <interface name="org.kde.KWin.InputDevice">
    <property name="sysName" type="s" access="read"/>
    <property name="pointer" type="b" access="read"/>
    <property name="keyboard" type="b" access="read"/>
    <property name="supportsLeftHanded" type="b" access="read"/>
    <property name="leftHanded" type="b" access="readwrite"/>
  </interface>
</node>
"""


def main():
    devices = {}
    for entry in filter(None, sys.argv[1].split(",")):
        name, pointer, supports, left_handed = entry.split(":")
        devices[name] = {"sysName": name, "pointer": pointer == "1", "keyboard": pointer != "1",
                         "supportsLeftHanded": supports == "1", "leftHanded": left_handed == "1"}
    mode = sys.argv[2] if len(sys.argv) > 2 else ""
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    manager_interface, device_interface = node.interfaces
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def manager_property(connection, sender, path, interface, name):
        return GLib.Variant("as", list(devices))

    def device_property(connection, sender, path, interface, name):
        if mode == "slow":
            time.sleep(1)
        value = devices[path.rsplit("/", 1)[1]][name]
        return GLib.Variant("s" if name == "sysName" else "b", value)

    changes = []

    def set_device_property(connection, sender, path, interface, name, value):
        device = path.rsplit("/", 1)[1]
        print(f"set {device} {'true' if value.unpack() else 'false'}", flush=True)
        changes.append(device)
        if mode == f"fail-on:{device}" or (mode == "fail-after-first" and len(changes) > 1):
            raise GLib.Error.new_literal(Gio.io_error_quark(), "the device is gone", Gio.IOErrorEnum.FAILED)
        if mode != "forgetful":
            devices[device][name] = value.unpack()
        return True

    if mode != "no-devices":
        bus.register_object("/org/kde/KWin/InputDevice", manager_interface, None, manager_property, None)
        for name in filter(lambda name: re.fullmatch(r"[A-Za-z0-9_]+", name), devices):
            bus.register_object(f"/org/kde/KWin/InputDevice/{name}", device_interface, None,
                                device_property, set_device_property)

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    Gio.bus_own_name_on_connection(bus, "org.kde.KWin", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
