# Build-time generator of the tool's icon and bitmaps; no binary image is kept in the sources.
"""Draws the tool's pictures so that no binary image is kept in the sources.

Writes into the given folder: app_icon.ico (32x32, 32-bit, a desktop computer),
contact_code.bmp (100x100, 24-bit, the maker's contact code) and logo.bmp (32x25, 24-bit), and both bitmaps
drawn again for the display scales 125, 150 and 200 % (contact_code_120.bmp, logo_144.bmp, ...: the number is
the dpi), so that the dialogs show them crisp instead of stretched.
"""
import hashlib
import os
import struct
import sys


class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = [[colour] * width for _ in range(height)]  # top row first, (r, g, b, a)

    def fill(self, x0, y0, x1, y1, colour):
        """Fills the rectangle from (x0, y0) up to but not including (x1, y1)."""
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.pixels[y][x] = colour


def bmp_24(canvas):
    row_size = (canvas.width * 3 + 3) // 4 * 4
    rows = bytearray()
    for row in reversed(canvas.pixels):  # bottom-up
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_size - len(line))
        rows += line
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return header + info + bytes(rows)


def ico_32(canvas):
    colour = bytearray()
    for row in reversed(canvas.pixels):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_row = (canvas.width + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(canvas.pixels):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height * 2, 1, 32, 0,
                       len(colour) + len(mask), 0, 0, 0, 0)
    image = info + bytes(colour) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", canvas.width, canvas.height, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def desktop_computer():
    clear = (0, 0, 0, 0)
    frame = (96, 104, 112, 255)
    edge = (40, 44, 52, 255)
    screen = (36, 112, 196, 255)
    glare = (120, 180, 235, 255)
    stand = (128, 134, 142, 255)
    c = Canvas(32, 32, clear)
    c.fill(2, 3, 30, 23, edge)       # monitor outline
    c.fill(3, 4, 29, 22, frame)      # bezel
    c.fill(5, 6, 27, 20, screen)     # screen
    c.fill(6, 7, 14, 9, glare)       # reflection
    c.fill(6, 9, 10, 11, glare)
    c.fill(13, 23, 19, 26, stand)    # neck
    c.fill(8, 26, 24, 28, edge)      # foot
    c.fill(9, 26, 23, 27, stand)
    c.fill(3, 29, 29, 31, edge)      # keyboard
    c.fill(4, 29, 28, 30, stand)
    return c


# The display scales, as dpi, that get bitmaps of their own besides the 96-dpi ones.
DPI_ART = (120, 144, 192)


def contact_code(text, scale=4):
    """A 21x21 matrix code with finder and timing patterns, `scale` pixels a module, 2 modules of margin."""
    white = (255, 255, 255, 255)
    black = (0, 0, 0, 255)
    size = 21
    modules = [[None] * size for _ in range(size)]

    def finder(left, top):
        for y in range(-1, 8):
            for x in range(-1, 8):
                mx, my = left + x, top + y
                if not (0 <= mx < size and 0 <= my < size):
                    continue
                ring = max(abs(x - 3), abs(y - 3))
                modules[my][mx] = ring != 2 and ring != 4

    finder(0, 0)
    finder(size - 7, 0)
    finder(0, size - 7)
    for i in range(8, size - 8):
        modules[6][i] = i % 2 == 0
        modules[i][6] = i % 2 == 0

    digest = b""
    counter = 0
    while len(digest) * 8 < size * size:
        digest += hashlib.sha256(f"{text}/{counter}".encode()).digest()
        counter += 1
    bit = 0
    for y in range(size):
        for x in range(size):
            if modules[y][x] is None:
                modules[y][x] = bool(digest[bit // 8] & (0x80 >> (bit % 8)))
                bit += 1

    margin = 2 * scale
    c = Canvas(size * scale + 2 * margin, size * scale + 2 * margin, white)
    for y in range(size):
        for x in range(size):
            if modules[y][x]:
                c.fill(margin + x * scale, margin + y * scale, margin + (x + 1) * scale, margin + (y + 1) * scale, black)
    return c


def logo(dpi=96):
    """The 32x25 logo at 96 dpi; at another dpi every edge is placed at its scaled position."""
    white = (255, 255, 255, 255)
    blue = (24, 86, 170, 255)

    def at(value):
        return (value * dpi + 48) // 96  # nearest pixel, halves up

    c = Canvas(at(32), at(25), white)

    def fill(x0, y0, x1, y1, colour):
        c.fill(at(x0), at(y0), at(x1), at(y1), colour)

    fill(2, 1, 30, 24, blue)
    fill(1, 2, 31, 23, blue)
    fill(9, 5, 13, 20, white)      # the H
    fill(19, 5, 23, 20, white)
    fill(13, 11, 19, 14, white)
    return c


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_images.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    contact = "support@halvane.example"
    outputs = {
        "app_icon.ico": ico_32(desktop_computer()),
        "contact_code.bmp": bmp_24(contact_code(contact)),
        "logo.bmp": bmp_24(logo()),
    }
    for dpi in DPI_ART:
        # 4 pixels a module at 96 dpi: 5, 6 and 8 at the larger scales, each module still whole pixels.
        outputs[f"contact_code_{dpi}.bmp"] = bmp_24(contact_code(contact, 4 * dpi // 96))
        outputs[f"logo_{dpi}.bmp"] = bmp_24(logo(dpi))
    for name, data in outputs.items():
        with open(os.path.join(folder, name), "wb") as target:
            target.write(data)


if __name__ == "__main__":
    main()
