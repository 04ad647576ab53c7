# Build-time generator of the main dialog's combo items (resource type 240) from UTF-8 text.
"""Builds a dialog's initial-data block (resource type 240) from readable UTF-8 text.

Each line of the input is a control id and an item text; '#' lines and blank lines are skipped.
Each entry of the block is: WORD control id, WORD 0x0403 (add a combo item), DWORD byte length,
the item in code page 936 with its NUL. A WORD 0 ends the block.
"""
import struct
import sys

ADD_COMBO_STRING = 0x0403


def build(lines):
    block = bytearray()
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\r\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        control, sep, text = line.partition(" ")
        if not sep or not text:
            raise ValueError(f"line {number}: expected '<control id> <item text>'")
        encoded = text.encode("cp936") + b"\0"
        block += struct.pack("<HHI", int(control), ADD_COMBO_STRING, len(encoded)) + encoded
    block += struct.pack("<H", 0)
    return bytes(block)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_combo_items.py ITEMS.txt OUTPUT.bin")
    with open(sys.argv[1], encoding="utf-8") as source:
        block = build(source.readlines())
    with open(sys.argv[2], "wb") as target:
        target.write(block)


if __name__ == "__main__":
    main()
