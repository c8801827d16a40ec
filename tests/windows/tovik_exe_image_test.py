#!/usr/bin/python3
"""Byte-level checks of Tovik.exe's image: what Windows' APIs do not show.

    tovik_exe_image_test.py PATH/TO/Tovik.exe

pefile (Debian's python3-pefile) finds the resources; the layout of the version block
is read here, so that the order of its blocks and strings is seen as stored.
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

EXE = None  # set from the command line

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

WINDOWS_16_COLOURS = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, SILVER, GREY, WHITE = 0, 7, 8, 15


def resources(pe):
    """{type id: {name id: bytes}}"""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                found.setdefault(kind.id, {})[name.id] = pe.get_data(entry.OffsetToData, entry.Size)
    return found


class VersionNode:
    """One node of a version block: wLength, wValueLength, wType, key, value, children."""

    def __init__(self, data, offset):
        self.length, value_length, self.type = struct.unpack_from("<HHH", data, offset)
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        self.key = data[offset + 6:key_end].decode("utf-16-le")
        position = _aligned(key_end + 2)
        value_size = value_length * 2 if self.type == 1 else value_length
        self.value = data[position:position + value_size]
        position = _aligned(position + value_size)
        self.children = []
        while position < offset + self.length:
            child = VersionNode(data, position)
            self.children.append(child)
            position = _aligned(position + child.length)

    def text(self):
        assert self.type == 1, f"{self.key} holds no text"
        text = self.value.decode("utf-16-le")
        return text[:-1] if text.endswith("\0") else text


def _aligned(offset):
    return (offset + 3) & ~3


class TovikExeImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(EXE, "rb") as f:
            cls.bytes = f.read()
        cls.pe = pefile.PE(data=cls.bytes)
        cls.resources = resources(cls.pe)

    def test_is_a_small_32_bit_gui_program_without_a_timestamp(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x14C)  # i386
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, 0x10B)  # PE32
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2)  # Windows GUI
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)
        print(f"\nTovik.exe: {len(self.bytes)} bytes of a 20480-byte budget", file=sys.stderr)
        self.assertLessEqual(len(self.bytes), 20 * 1024)

    def test_holds_exactly_the_icon_the_version_block_and_the_manifest(self):
        self.assertEqual({kind: sorted(names) for kind, names in self.resources.items()},
                         {RT_ICON: [30001, 30002], RT_GROUP_ICON: [1], RT_VERSION: [1],
                          RT_MANIFEST: [1]})

    def test_icon_group_names_both_images_by_id(self):
        self.assertEqual(
            self.resources[RT_GROUP_ICON][1].hex(" "),
            "00 00 01 00 02 00"  # reserved, type 1 (icon), 2 entries
            " 20 20 10 00 01 00 04 00 e8 02 00 00 31 75"  # 32x32, 16 colours, 1 plane, 4 bits, 744 bytes, ID 30001
            " 10 10 10 00 01 00 04 00 28 01 00 00 32 75")  # 16x16, ..., 296 bytes, ID 30002

    def decode(self, image_id, size):
        """The image's palette and its pixels, top row first, None where transparent."""
        data = self.resources[RT_ICON][image_id]
        (header_size, width, height, planes, bits, compression) = struct.unpack_from("<IiiHHI", data)
        self.assertEqual((header_size, width, height, planes, bits, compression),
                         (40, size, 2 * size, 1, 4, 0))
        palette = [tuple(data[40 + 4 * i:43 + 4 * i][::-1]) for i in range(16)]
        colour_row, mask_row = size // 2, (size // 8 + 3) & ~3
        colour_bits = 40 + 64
        mask_bits = colour_bits + colour_row * size
        self.assertEqual(len(data), mask_bits + mask_row * size)
        pixels = []
        for y in reversed(range(size)):  # rows are stored bottom-up
            row = []
            for x in range(size):
                index = data[colour_bits + y * colour_row + x // 2] >> (4 * (1 - x % 2)) & 0xF
                transparent = data[mask_bits + y * mask_row + x // 8] >> (7 - x % 8) & 1
                if transparent:
                    self.assertEqual(index, 0, "a transparent pixel must leave the screen as it is")
                row.append(None if transparent else index)
            pixels.append(row)
        return palette, pixels

    def test_images_show_a_white_mouse_outlined_in_black_on_a_transparent_background(self):
        for image_id, size, image_bytes in ((30001, 32, 744), (30002, 16, 296)):
            with self.subTest(image=image_id):
                self.assertEqual(len(self.resources[RT_ICON][image_id]), image_bytes)
                palette, pixels = self.decode(image_id, size)
                self.assertEqual(palette, WINDOWS_16_COLOURS)
                for x, y in ((0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)):
                    self.assertIsNone(pixels[y][x], "corners are background")
                opaque = [p for row in pixels for p in row if p is not None]
                self.assertLess(len(opaque), size * size // 2)
                self.assertLessEqual(set(opaque), {BLACK, SILVER, GREY, WHITE})
                inside = [p for p in opaque if p != BLACK]
                self.assertGreater(inside.count(WHITE), len(inside) / 2, "a white body")
                self.assertIn(GREY, opaque, "grey shading")
                # Every opaque pixel that touches the background is part of the outline.
                for y in range(size):
                    for x in range(size):
                        if pixels[y][x] is None:
                            continue
                        around = [pixels[y + dy][x + dx] if 0 <= y + dy < size and 0 <= x + dx < size
                                  else None for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))]
                        if None in around:
                            self.assertEqual(pixels[y][x], BLACK, f"outline at {x},{y}")

    def test_version_block_layout(self):
        root = VersionNode(self.resources[RT_VERSION][1], 0)
        self.assertEqual(root.key, "VS_VERSION_INFO")
        self.assertEqual(
            struct.unpack("<13I", root.value),
            (0xFEEF04BD, 0x00010000,
             0x00010000, 0x00000005,  # file version 1.0.0.5
             0x00010000, 0x00000005,  # product version 1.0.0.5
             0, 0,                    # flags mask, flags
             4, 1, 0,                 # VOS__WINDOWS32, VFT_APP, subtype
             0, 0))                   # date
        self.assertEqual([child.key for child in root.children], ["VarFileInfo", "StringFileInfo"])

        variables = root.children[0]
        self.assertEqual([(v.key, v.value.hex()) for v in variables.children],
                         [("Translation", "1104b004")])  # 0x0411, 0x04B0

        tables = root.children[1].children
        self.assertEqual([table.key for table in tables], ["041104B0"])
        self.assertEqual([(entry.key, entry.text()) for entry in tables[0].children], [
            ("Comments", "マウスのボタンを入れ替え"),
            ("CompanyName", "Tovik contributors"),
            ("LegalCopyright", "Copyright (C) 2026 Tovik contributors"),
            ("ProductName", "Tovik"),
            ("FileVersion", "1.00.0005"),
            ("ProductVersion", "1.00.0005"),
            ("InternalName", "Tovik"),
            ("OriginalFilename", "Tovik.exe"),
        ])

    def test_manifest_asks_for_no_elevation_and_names_windows_7_to_11(self):
        manifest = ElementTree.fromstring(self.resources[RT_MANIFEST][1])
        v1, v3 = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:asm.v3"
        compatibility = "urn:schemas-microsoft-com:compatibility.v1"
        self.assertEqual(manifest.tag, f"{{{v1}}}assembly")
        self.assertEqual(manifest.get("manifestVersion"), "1.0")
        levels = manifest.findall(f"{{{v3}}}trustInfo/{{{v3}}}security/{{{v3}}}requestedPrivileges/"
                                  f"{{{v3}}}requestedExecutionLevel")
        self.assertEqual([(level.get("level"), level.get("uiAccess")) for level in levels],
                         [("asInvoker", "false")])
        systems = manifest.findall(f"{{{compatibility}}}compatibility/{{{compatibility}}}application/"
                                   f"{{{compatibility}}}supportedOS")
        self.assertEqual(sorted(system.get("Id") for system in systems), sorted([
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
        ]))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: tovik_exe_image_test.py PATH/TO/Tovik.exe")
    EXE = sys.argv.pop()
    unittest.main(verbosity=2)
