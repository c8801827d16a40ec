#!/usr/bin/env python3
"""Writes walk_fuzzer's seed inputs: make_fuzz_seeds.py SEEDS_TXT OUT_DIR [--long].

With --long it adds texts well past 32,767 units: chains, junk and padding.
"""
import json
import os
import random
import struct
import sys


def write(out_dir, number, state, text_units):
    with open(os.path.join(out_dir, f"seed-{number:03d}"), "wb") as f:
        f.write(struct.pack("<i", state) + b"".join(struct.pack("<H", u) for u in text_units))


def units(text):
    # JSON's \uXXXX gives lone surrogates as they are; keep each as one unit.
    return [ord(c) for c in text]


def main(seeds_txt, out_dir, long_texts):
    os.makedirs(out_dir, exist_ok=True)
    number = 0
    with open(seeds_txt, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                state, text = line.split(" ", 1)
                write(out_dir, number, int(state), units(json.loads(text)))
                number += 1
    if long_texts:
        random.seed(5)
        chain = units("/L-r" * 10000)  # 40,000 units
        for state, text in [
            (0, chain),
            (1, chain + units("x") + chain),
            (0, units(" " * 33000 + "/R" + " " * 33000)),
            (0, units("-L") + [random.randrange(1, 0x10000) for _ in range(36000)]),
        ]:
            write(out_dir, number, state, text)
            number += 1


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], "--long" in sys.argv[3:])
