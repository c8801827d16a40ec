#!/usr/bin/python3
"""Builds Tovik's Windows Installer package from tovik.wxs.

    make_msi.py WXS EXE VERSION MANUFACTURER OUTPUT [LANGUAGE CATALOGUE MSI_TEXTS WINEPREFIX]

wixl builds the package; msitools' msibuild then adds what wixl cannot express: the
shortcuts' hotkeys and the NOHOTKEYS condition. The product code follows from the version
and the package code from the version and the contents, so two builds of the same inputs
are the same package; SOURCE_DATE_EPOCH (else 0) gives its creation and save times.

With a LANGUAGE (ja) and its compiled CATALOGUE (tovik.mo), the package is that
language's: its language and codepage, and the names a person reads (the product in Add or
Remove Programs, the Start menu folder, the shortcuts and their descriptions, the
comments, the downgrade message) translated through the catalogue. msitools cannot write
text outside ASCII, so MSI_TEXTS (msi_texts.exe) writes them under Wine through Windows
Installer's own API, in WINEPREFIX.
"""
import gettext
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

# One language at a time: the other language's package of the same version is a major
# upgrade of this one (msidbUpgradeAttributesVersionMaxInclusive on the row that finds
# older ones). Windows Installer never counts the product itself: the same package again
# repairs it, as before.
VERSION_MAX_INCLUSIVE = 0x200

# The components whose resources differ by language (the shortcuts' names and folder):
# another language's have codes of their own, and key paths of their own, so that no
# resource is ever counted for two products. The program's component is the same in
# every language.
LANGUAGE_COMPONENTS = ("ShortcutsWithHotkeys", "ShortcutsWithoutHotkeys")

# The texts a person reads, where the package keeps them: table, key column, key, column,
# and the English text as tovik.wxs writes it (checked against the built package), with
# the context that tells its translation apart. C_ marks them for xgettext.
def C_(context, text):
    return context, text


TEXTS = [
    ("Property", "Property", "ProductName", "Value", C_("the product, in Add or Remove Programs", "Tovik")),
    ("Property", "Property", "ARPCOMMENTS", "Value",
     C_("the product's comments", "Swaps the primary and secondary mouse buttons")),
    ("Directory", "Directory", "MenuFolder", "DefaultDir", C_("the Start menu folder", "Tovik")),
    ("LaunchCondition", "Condition", "NOT WIX_DOWNGRADE_DETECTED", "Description",
     C_("the installer's message", "A newer version of Tovik is already installed.")),
]
for suffix in ("", "NoHotkey"):
    TEXTS += [
        ("Shortcut", "Shortcut", "Flip" + suffix, "Name", C_("the Start menu shortcut that flips", "Tovik")),
        ("Shortcut", "Shortcut", "Flip" + suffix, "Description",
         C_("a Start menu shortcut's description", "Flip the primary mouse button")),
        ("Shortcut", "Shortcut", "LeftHand" + suffix, "Name", C_("a Start menu shortcut", "Tovik left hand")),
        ("Shortcut", "Shortcut", "LeftHand" + suffix, "Description",
         C_("a Start menu shortcut's description", "Right button primary, for the left hand")),
        ("Shortcut", "Shortcut", "RightHand" + suffix, "Name", C_("a Start menu shortcut", "Tovik right hand")),
        ("Shortcut", "Shortcut", "RightHand" + suffix, "Description",
         C_("a Start menu shortcut's description", "Left button primary, for the right hand")),
    ]

# Each language's Windows language identifier and codepage.
LANGUAGES = {"ja": (1041, 932)}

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


def exported(msi, table):
    """The column names of `table` and its rows, each a list of fields, as msiinfo exports them."""
    text = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True).stdout.decode()
    lines = text.split("\r\n")
    return lines[0].split("\t"), [line.split("\t") for line in lines[3:] if line]


def translate(msi, language, catalogue, tool, prefix):
    """Sets the package's codepage and texts to `language`'s (the last change: msitools
    cannot open it again)."""
    with open(catalogue, "rb") as f:
        translations = gettext.GNUTranslations(f)
    tables = {table: exported(msi, table) for table in {text[0] for text in TEXTS}}
    lines = []
    for table, key_column, key, column, (context, english) in TEXTS:
        header, rows = tables[table]
        found = [row for row in rows if row[header.index(key_column)] == key]
        if len(found) != 1 or found[0][header.index(column)] != english:
            sys.exit(f"the package's {table} {key} {column} is not \"{english}\" as make_msi.py has it")
        if f"{context}\x04{english}" not in translations._catalog:
            sys.exit(f"the {language} catalogue does not translate \"{english}\" ({context})")
        lines.append("\t".join((table, key_column, key, column, translations.pgettext(context, english))))
    with tempfile.TemporaryDirectory() as stage:
        texts = os.path.join(stage, "texts.txt")
        with open(texts, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run(["bash", os.path.join(os.path.dirname(os.path.abspath(__file__)), "msi_texts.sh"), prefix,
                        tool, msi, str(LANGUAGES[language][1]), texts], check=True)


def main():
    wxs, exe, version, manufacturer, output = sys.argv[1:6]
    language, catalogue, tool, prefix = (sys.argv[6:] + [None] * 4)[:4]
    if language is not None and (language not in LANGUAGES or prefix is None):
        sys.exit(f"usage: make_msi.py WXS EXE VERSION MANUFACTURER OUTPUT [LANGUAGE CATALOGUE MSI_TEXTS WINEPREFIX]"
                 f" (languages: {', '.join(LANGUAGES)})")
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
    # One product code per version and language: a newer version is a major upgrade of an
    # older one.
    product_code = uuid.uuid5(CODES_NAMESPACE, f"Tovik product {version}" + (f" {language}" if language else ""))
    # A package code names one exact package: another exe, source or translation is another
    # package.
    identity = f"Tovik package {version} {exe_digest} {wxs_digest}"
    if language:
        with open(catalogue, "rb") as f:
            identity += f" {language} {hashlib.sha256(f.read()).hexdigest()}"
    package_code = uuid.uuid5(CODES_NAMESPACE, identity)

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
    header, rows = exported(output, "Upgrade")
    upgrades = [row for row in rows if row[header.index("ActionProperty")] == "WIX_UPGRADE_DETECTED"]
    if len(upgrades) != 1:
        sys.exit("the package has no one row that finds the older versions")
    # Attributes is a part of the row's key: the row is written anew.
    upgrade = dict(zip(header, upgrades[0]))
    upgrade["Attributes"] = str(int(upgrade["Attributes"]) | VERSION_MAX_INCLUSIVE)
    queries.append("DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
    queries.append("INSERT INTO `Upgrade` (" + ", ".join(f"`{column}`" for column in header) + ") VALUES (" +
                   ", ".join(upgrade[column] if column == "Attributes" else f"'{upgrade[column]}'" for column in header) +
                   ")")
    lcid = LANGUAGES[language][0] if language else 1033
    if language:
        queries.append(f"UPDATE `Property` SET `Value` = '{lcid}' WHERE `Property` = 'ProductLanguage'")
        header, rows = exported(output, "Component")
        _, registry_rows = exported(output, "Registry")
        for component in LANGUAGE_COMPONENTS:
            (row,) = [row for row in rows if row[header.index("Component")] == component]
            code = uuid.uuid5(CODES_NAMESPACE, f"Tovik component {component} {language}")
            queries.append(f"UPDATE `Component` SET `ComponentId` = '{guid(code)}' WHERE `Component` = '{component}'")
            # Its key path, a registry value, named for the language.
            key_path = row[header.index("KeyPath")]
            (value,) = [entry for entry in registry_rows if entry[0] == key_path]
            queries.append(f"UPDATE `Registry` SET `Name` = '{value[3]} {language}' WHERE `Registry` = '{key_path}'")
    for query in queries:
        msibuild(output, "-q", query)
    msibuild(output, "-s", f"Tovik {version}", manufacturer, f"Intel;{lcid}", guid(package_code))
    if language:
        translate(output, language, catalogue, tool, prefix)
    set_summary_times(output, seconds)


if __name__ == "__main__":
    main()
