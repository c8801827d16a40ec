#!/usr/bin/env python3
"""Turns the icon's text pixel maps (XPM) into Windows icon resources.

    make_icon.py OUT_DIR GROUP_ID IMAGE_ID=FILE.xpm [IMAGE_ID=FILE.xpm ...]

Writes into OUT_DIR, for the resource compiler:
  icon_<IMAGE_ID>.bin   each image as RT_ICON data: a 16-colour DIB (4 bits per pixel,
                        one plane) with its transparency mask
  icon_group.bin        the RT_GROUP_ICON directory naming the images by their IDs
  icon.rc               the statements that put them into the executable
and, to look at, icon_<IMAGE_ID>.png: each image enlarged to 256 pixels.

The XPM files use one character per pixel; each colour is "None" (transparent) or one
of the 16 colours of the standard Windows palette, written #RRGGBB.
"""
import os
import re
import struct
import sys
import zlib

# The standard 16-colour Windows palette, in index order.
PALETTE = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
]
TRANSPARENT = None
PREVIEW_SIZE = 256


def fail(message):
    sys.exit("make_icon.py: " + message)


def read_xpm(path):
    """Returns rows of palette indexes (None where transparent)."""
    with open(path, encoding="ascii") as f:
        strings = re.findall(r'"([^"]*)"', f.read())
    if not strings:
        fail(f"{path}: no XPM data")
    header = strings[0].split()
    width, height, colours, chars_per_pixel = (int(v) for v in header[:4])
    if chars_per_pixel != 1:
        fail(f"{path}: one character per pixel expected")
    index_of = {}
    for line in strings[1:1 + colours]:
        char, key, value = line[0], *line[1:].split()
        if key != "c":
            fail(f"{path}: colour line {line!r} is not of the form '<char> c <colour>'")
        if value == "None":
            index_of[char] = TRANSPARENT
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value) and int(value[1:], 16) in PALETTE:
            index_of[char] = PALETTE.index(int(value[1:], 16))
        else:
            fail(f"{path}: {value} is not in the 16-colour palette")
    rows = strings[1 + colours:1 + colours + height]
    if len(rows) != height or any(len(row) != width for row in rows):
        fail(f"{path}: expected {height} rows of {width} pixels")
    try:
        return [[index_of[c] for c in row] for row in rows]
    except KeyError as e:
        fail(f"{path}: pixel {e} has no colour")


def padded(row_bytes):
    return row_bytes + bytes(-len(row_bytes) % 4)  # DIB rows end on a 4-byte boundary


def icon_image(pixels):
    """RT_ICON data: BITMAPINFOHEADER, palette, colour bits, mask bits; rows bottom-up."""
    height, width = len(pixels), len(pixels[0])
    colour = b"".join(
        padded(bytes((row[x] or 0) << 4 | (row[x + 1] or 0) for x in range(0, width, 2)))
        for row in reversed(pixels))
    mask = b"".join(
        padded(bytes(sum(0x80 >> b for b in range(8) if row[x + b] is TRANSPARENT)
                     for x in range(0, width, 8)))
        for row in reversed(pixels))
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, c >> 8 & 0xFF, c >> 16, 0) for c in PALETTE)
    return header + palette + colour + mask


def group_directory(images):
    """RT_GROUP_ICON data: the directory, each entry naming an image by its resource ID."""
    data = struct.pack("<HHH", 0, 1, len(images))
    for image_id, pixels, size in images:
        data += struct.pack("<BBBBHHIH", len(pixels[0]) % 256, len(pixels) % 256, 16, 0, 1, 4,
                            size, image_id)
    return data


def png(pixels):
    scale = PREVIEW_SIZE // len(pixels)
    raw = b""
    for row in pixels:
        line = b"".join(
            (struct.pack(">I", PALETTE[i] << 8 | 0xFF) if i is not TRANSPARENT else bytes(4)) * scale
            for i in row)
        raw += (b"\0" + line) * scale

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    width = len(pixels[0]) * scale
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(pixels) * scale, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) < 4:
        fail("usage: make_icon.py OUT_DIR GROUP_ID IMAGE_ID=FILE.xpm ...")
    out_dir, group_id = argv[1], int(argv[2])
    os.makedirs(out_dir, exist_ok=True)
    images, statements = [], []
    for image in argv[3:]:
        image_id, path = image.split("=", 1)
        pixels = read_xpm(path)
        data = icon_image(pixels)
        name = os.path.join(out_dir, f"icon_{image_id}")
        write(name + ".bin", data)
        write(name + ".png", png(pixels))
        images.append((int(image_id), pixels, len(data)))
        statements.append(f'{image_id} 3 "{name}.bin"  /* RT_ICON */')
    write(os.path.join(out_dir, "icon_group.bin"), group_directory(images))
    statements.insert(0, f'{group_id} 14 "{os.path.join(out_dir, "icon_group.bin")}"  /* RT_GROUP_ICON */')
    write(os.path.join(out_dir, "icon.rc"), ("\n".join(statements) + "\n").encode())


if __name__ == "__main__":
    main(sys.argv)
