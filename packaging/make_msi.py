#!/usr/bin/python3
"""Builds Tovik's Windows Installer package from tovik.wxs.

    make_msi.py WXS EXE VERSION MANUFACTURER OUTPUT

wixl builds the package; msitools' msibuild then adds what wixl cannot express: the
shortcuts' hotkeys and the NOHOTKEYS condition. The product code follows from the version
and the package code from the version and the contents, so two builds of the same inputs
are the same package; SOURCE_DATE_EPOCH (else 0) gives its creation and save times.
"""
import hashlib
import os
import struct
import shutil
import subprocess
import sys
import tempfile
import uuid

import olefile

# Ctrl+Alt+Shift with a function key. AltGr is Ctrl+Alt, so Ctrl+Alt and Ctrl+Alt+Shift
# with a letter or digit type a character on some keyboard layout (AltGr+Shift+L is Ł on
# the Polish one); no layout types anything with a function key. F11 stands left of F12:
# the left one for the left hand.
HOTKEYF_SHIFT, HOTKEYF_CONTROL, HOTKEYF_ALT = 0x01, 0x02, 0x04
VK_F10, VK_F11, VK_F12 = 0x79, 0x7A, 0x7B
MODIFIERS = (HOTKEYF_CONTROL | HOTKEYF_ALT | HOTKEYF_SHIFT) << 8
HOTKEYS = {"Flip": MODIFIERS | VK_F10, "LeftHand": MODIFIERS | VK_F11, "RightHand": MODIFIERS | VK_F12}

# Each feature holds one set of shortcuts, and NOHOTKEYS=1 picks which one installs. Only
# a first install disables one: a feature disabled at removal would stay behind.
CONDITIONS = [("Hotkeys", 0, 'NOHOTKEYS="1" AND NOT Installed'),
              ("NoHotkeys", 0, 'NOHOTKEYS<>"1" AND NOT Installed')]

# Where the codes come from: the UpgradeCode in tovik.wxs.
CODES_NAMESPACE = uuid.UUID("1D287506-5FDE-40A0-98A2-4ACEFF9B362D")

PID_CREATE_DTM, PID_LASTSAVE_DTM = 12, 13
VT_FILETIME = 64
FILETIME_UNIX_EPOCH = 116444736000000000  # 1970-01-01 in 100 ns steps since 1601


def guid(code):
    return "{" + str(code).upper() + "}"


def msibuild(msi, *arguments):
    subprocess.run(["msibuild", msi, *arguments], check=True)


def set_summary_times(msi, seconds):
    """Writes SOURCE_DATE_EPOCH into the summary's creation and save times, in place."""
    filetime = FILETIME_UNIX_EPOCH + seconds * 10_000_000
    with olefile.OleFileIO(msi, write_mode=True) as ole:
        name = "\x05SummaryInformation"
        stream = bytearray(ole.openstream(name).read())
        (section,) = struct.unpack_from("<I", stream, 44)  # the first set's offset
        (count,) = struct.unpack_from("<I", stream, section + 4)
        written = set()
        for i in range(count):
            pid, offset = struct.unpack_from("<II", stream, section + 8 + 8 * i)
            if pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM):
                (kind,) = struct.unpack_from("<I", stream, section + offset)
                if kind != VT_FILETIME:
                    sys.exit(f"summary property {pid} is of type {kind}, not a time")
                struct.pack_into("<Q", stream, section + offset + 4, filetime)
                written.add(pid)
        if written != {PID_CREATE_DTM, PID_LASTSAVE_DTM}:
            sys.exit("the summary lacks its creation or save time")
        ole.write_stream(name, bytes(stream))


def main():
    wxs, exe, version, manufacturer, output = sys.argv[1:]
    # Windows Installer compares only three fields of a version, major.minor.build, and
    # Tovik's version is major.minor.0.build: 1.0.0.5 is the package's 1.0.5, as the
    # program's version text "1.00.0005" writes it too.
    major, minor, patch, build = (int(field) for field in version.split("."))
    if patch != 0 or major > 255 or minor > 255 or build > 65535:
        sys.exit(f"version {version} has no Windows Installer form")
    version = f"{major}.{minor}.{build}"
    with open(exe, "rb") as f:
        exe_digest = hashlib.sha256(f.read()).hexdigest()
    with open(wxs, "rb") as f:
        wxs_digest = hashlib.sha256(f.read()).hexdigest()
    # One product code per version: a newer version is a major upgrade of an older one.
    product_code = uuid.uuid5(CODES_NAMESPACE, f"Tovik product {version}")
    # A package code names one exact package: another exe or source is another package.
    package_code = uuid.uuid5(CODES_NAMESPACE, f"Tovik package {version} {exe_digest} {wxs_digest}")

    seconds = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    output = os.path.abspath(output)
    if os.path.exists(output):
        os.remove(output)
    # The cabinet keeps the exe's name as given and its time: a copy of fixed name and
    # time, wherever the build tree is.
    with tempfile.TemporaryDirectory() as stage:
        shutil.copyfile(exe, os.path.join(stage, "Tovik.exe"))
        os.utime(os.path.join(stage, "Tovik.exe"), (seconds, seconds))
        subprocess.run(["wixl", "-o", output,
                        "-D", f"ProductCode={product_code}", "-D", f"Version={version}",
                        "-D", f"Manufacturer={manufacturer}", "-D", "Exe=Tovik.exe",
                        os.path.abspath(wxs)], check=True, cwd=stage)

    # wixl writes the root HKMU as 4; Windows Installer's number for it is -1.
    queries = ["UPDATE `Registry` SET `Root` = -1 WHERE `Root` = 4"]
    queries += [f"UPDATE `Shortcut` SET `Hotkey` = {key} WHERE `Shortcut` = '{shortcut}'"
               for shortcut, key in HOTKEYS.items()]
    queries.append("CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, "
                   "`Condition` CHAR(255) PRIMARY KEY `Feature_`, `Level`)")
    queries += [f"INSERT INTO `Condition` (`Feature_`, `Level`, `Condition`) "
                f"VALUES ('{feature}', {level}, '{condition}')" for feature, level, condition in CONDITIONS]
    for query in queries:
        msibuild(output, "-q", query)
    msibuild(output, "-s", f"Tovik {version}", manufacturer, "Intel;1033", guid(package_code))
    set_summary_times(output, seconds)


if __name__ == "__main__":
    main()
