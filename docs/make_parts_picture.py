#!/usr/bin/env python3
"""Draws the rectangles of a picture's parts over the merged picture.

    python3 docs/make_parts_picture.py LUMBOX_RENDER OUTPUT.png [PARTS] [SIZE] [SAMPLES]
    python3 docs/make_parts_picture.py build/bin/lumbox-render docs/lumbox-parts.png 16 640x360 16

Renders the parts with lumbox-render --part, merges them to a PPM, reads each
part's data window from its OpenEXR header, and writes a PNG with each part's
outline and number K. Only the Python standard library is used.
"""
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

# 3 x 5 digits, one string of rows each.
DIGITS = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111",
    "3": "111001111001111", "4": "101101111001001", "5": "111100111001111",
    "6": "111100111101111", "7": "111001001001001", "8": "111101111101111",
    "9": "111101111001111",
}
OUTLINE = (255, 214, 64)
SHADOW = (0, 0, 0)


def read_ppm(path):
    data = path.read_bytes()
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, bytearray(fields[4][: width * height * 3])


def data_window(path):
    """The data window (x0, y0, x1, y1), x1 and y1 exclusive, of an OpenEXR file."""
    data = path.read_bytes()
    if data[:4] != b"\x76\x2f\x31\x01":
        raise SystemExit(f"{path}: not an OpenEXR file")
    at = 8
    while data[at] != 0:
        name_end = data.index(b"\0", at)
        type_end = data.index(b"\0", name_end + 1)
        (size,) = struct.unpack_from("<i", data, type_end + 1)
        value = type_end + 5
        if data[at:name_end] == b"dataWindow":
            x0, y0, x1, y1 = struct.unpack_from("<4i", data, value)
            return x0, y0, x1 + 1, y1 + 1
        at = value + size
    raise SystemExit(f"{path}: no data window")


def put(pixels, width, height, x, y, colour):
    if 0 <= x < width and 0 <= y < height:
        pixels[(y * width + x) * 3 : (y * width + x) * 3 + 3] = bytes(colour)


def outline(pixels, width, height, rect):
    """A two-pixel line just inside the rectangle: neighbours' lines meet."""
    x0, y0, x1, y1 = rect
    for inset in range(2):
        for x in range(x0, x1):
            put(pixels, width, height, x, y0 + inset, OUTLINE)
            put(pixels, width, height, x, y1 - 1 - inset, OUTLINE)
        for y in range(y0, y1):
            put(pixels, width, height, x0 + inset, y, OUTLINE)
            put(pixels, width, height, x1 - 1 - inset, y, OUTLINE)


def label(pixels, width, height, rect, text, scale=3):
    x0, y0, x1, y1 = rect
    left = (x0 + x1) // 2 - (len(text) * 4 - 1) * scale // 2
    top = (y0 + y1) // 2 - 5 * scale // 2
    for colour, shift in ((SHADOW, 1), (OUTLINE, 0)):
        for i, digit in enumerate(text):
            for bit, on in enumerate(DIGITS[digit]):
                if on == "1":
                    gx, gy = left + (i * 4 + bit % 3) * scale, top + bit // 3 * scale
                    for dy in range(scale):
                        for dx in range(scale):
                            put(pixels, width, height, gx + dx + shift, gy + dy + shift, colour)


def write_png(path, width, height, pixels):
    rows = b"".join(b"\0" + bytes(pixels[y * width * 3 : (y + 1) * width * 3]) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                     + chunk(b"IEND", b""))


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    render, output = sys.argv[1], pathlib.Path(sys.argv[2])
    parts = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    size = sys.argv[4] if len(sys.argv) > 4 else "640x360"
    samples = sys.argv[5] if len(sys.argv) > 5 else "16"
    settings = ["--size", size, "--samples", samples, "--quiet"]
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        files = []
        for k in range(parts):
            files.append(folder / f"part-{k}.exr")
            subprocess.run([render, "--part", f"{k}/{parts}", *settings, "-o", str(files[-1])], check=True)
        merged = folder / "merged.ppm"
        subprocess.run([render, "--merge", "--quiet", "-o", str(merged), *map(str, files)], check=True)
        width, height, pixels = read_ppm(merged)
        rects = [data_window(f) for f in files]
    for rect in rects:
        outline(pixels, width, height, rect)
    for k, rect in enumerate(rects):
        label(pixels, width, height, rect, str(k))
    write_png(output, width, height, pixels)


if __name__ == "__main__":
    main()
