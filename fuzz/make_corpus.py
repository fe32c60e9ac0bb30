#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets: one folder per target under the
given directory. Standard library only.

  make_corpus.py OUT_DIR
"""
import os
import struct
import sys
import zlib


def row_bytes(width, bpp):
    return (width * bpp + 31) // 32 * 4


def bmp(header=40, bpp=8, width=4, height=3, compression=0, clr_used=None, colours=None,
        pixels=None, masks=None, off_bits=None, planes=1):
    """A bitmap file with a header of `header` bytes (12: OS/2 core)."""
    core = header == 12
    if colours is None:
        colours = 1 << bpp if bpp <= 8 else 0
    entry = 3 if core else 4
    table = b"".join(bytes([(7 * i) & 255, (11 * i) & 255, (13 * i) & 255] + ([] if core else [0]))
                     for i in range(colours))
    rows = abs(height)
    if pixels is None:
        pixels = bytes((x + y) & 255 for y in range(rows) for x in range(row_bytes(width, bpp)))
    if core:
        info = struct.pack("<IHHHH", 12, width, height, planes, bpp)
    else:
        used = colours if clr_used is None else clr_used
        full = struct.pack("<IiiHHIIiiII", header, width, height, planes, bpp, compression,
                           len(pixels), 2835, 2835, used, 0)
        info = (full + bytes(max(0, header - 40)))[:header]
    extra = b""
    if masks is not None:
        if header == 40:
            extra = struct.pack("<III", *masks)
        else:
            info = info[:40] + struct.pack("<III", *masks) + info[52:]
    start = 14 + len(info) + len(extra) + len(table)
    off = start if off_bits is None else off_bits
    body = info + extra + table
    data = b"BM" + struct.pack("<IHHI", 14 + len(body) + len(pixels), 0, 0, off) + body + pixels
    return data


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def png(width, height, colour_type, depth=8, palette=None, interlaced=False, pieces=1):
    channels = {0: 1, 2: 3, 3: 1, 6: 4}[colour_type]
    raw = b""
    for x0, y0, dx, dy in ADAM7 if interlaced else ((0, 0, 1, 1),):
        columns = max(0, (width - x0 + dx - 1) // dx)
        lines = max(0, (height - y0 + dy - 1) // dy)
        if columns and lines:
            line = (columns * channels * depth + 7) // 8
            raw += b"".join(bytes([y % 5]) + bytes((x + y) & 255 for x in range(line)) for y in range(lines))
    out = b"\x89PNG\r\n\x1a\n"
    out += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, int(interlaced)))
    if palette is not None:
        out += png_chunk(b"PLTE", b"".join(bytes([(5 * i) & 255, (9 * i) & 255, (17 * i) & 255])
                                           for i in range(palette)))
    z = zlib.compress(raw)
    step = len(z) // pieces + 1
    for at in range(0, len(z), step):
        out += png_chunk(b"IDAT", z[at:at + step])
    out += png_chunk(b"IEND", b"")
    return out


def rle8(width, height):
    out = b""
    for y in range(height):
        out += bytes([width, y])  # a run
        out += b"\0\0"  # end of row
    out += b"\0\1"  # end of bitmap
    out += b"\0\3\1\2\3\0"  # an absolute run after the end: ignored
    return out


def rle4(width, height):
    out = b""
    for y in range(height):
        out += bytes([width, 0x12])
        out += b"\0\2\1\0"  # a delta
        out += b"\0\0"
    return out + b"\0\1"


def bitmaps():
    c = {}
    for bpp in (1, 4, 8, 24):
        c[f"core12_{bpp}bpp.bmp"] = bmp(header=12, bpp=bpp)
    for size in (16, 64):
        c[f"os2_{size}.bmp"] = bmp(header=size, bpp=8)
    for size in (40, 52, 56, 108, 124):
        c[f"win{size}_8bpp.bmp"] = bmp(header=size, bpp=8)
    for bpp in (1, 4, 16, 24, 32):
        c[f"win40_{bpp}bpp.bmp"] = bmp(bpp=bpp)
    c["rle8.bmp"] = bmp(compression=1, pixels=rle8(4, 3))
    c["rle4.bmp"] = bmp(bpp=4, compression=2, pixels=rle4(4, 3))
    c["bitfields40_16.bmp"] = bmp(bpp=16, compression=3, masks=(0xF800, 0x07E0, 0x001F))
    c["bitfields56_32.bmp"] = bmp(header=56, bpp=32, compression=3, masks=(0xFF0000, 0xFF00, 0xFF))
    c["topdown.bmp"] = bmp(height=-3)
    # Odd colour counts: fewer than 2^bpp, more than 2^bpp, more than the file holds.
    c["clrused_3.bmp"] = bmp(colours=3)
    c["clrused_300.bmp"] = bmp(colours=256, clr_used=300)
    c["clrused_beyond_table.bmp"] = bmp(colours=16, clr_used=200)
    c["truecolour_with_table.bmp"] = bmp(bpp=24, colours=5)
    # Broken ones, each a step from valid.
    good = bmp()
    c["truncated_file_header.bmp"] = good[:10]
    c["truncated_info_header.bmp"] = good[:30]
    c["truncated_table.bmp"] = good[:14 + 40 + 100]
    c["truncated_pixels.bmp"] = good[:-5]
    c["offset_inside_header.bmp"] = bmp(off_bits=20)
    c["offset_past_end.bmp"] = bmp(off_bits=100000)
    c["zero_width.bmp"] = bmp(width=0, pixels=b"")
    c["two_planes.bmp"] = bmp(planes=2)
    c["rle8_cut_short.bmp"] = bmp(compression=1, pixels=rle8(4, 3)[:5])
    c["huge_sides.bmp"] = bmp(width=0x7FFFFFFF, height=0x7FFFFFFF, bpp=32, pixels=b"")
    c["not_bm.bmp"] = b"MB" + good[2:]
    return c


def clipboard(bitmaps):
    c = {}
    for name in ("win40_8bpp.bmp", "core12_8bpp.bmp", "win124_8bpp.bmp", "rle8.bmp", "win40_24bpp.bmp",
                 "win40_1bpp.bmp", "truncated_table.bmp"):
        c["bmp_" + name] = b"\0" + bitmaps[name]
    pngs = {
        "indexed.png": png(4, 3, 3, palette=16),
        "indexed_256.png": png(2, 2, 3, palette=256),
        "truecolour.png": png(4, 3, 2),
        "grey.png": png(4, 3, 0),
        "rgba.png": png(3, 3, 6),
        "interlaced.png": png(11, 6, 3, depth=4, palette=16, interlaced=True),
        "interlaced_rgb.png": png(3, 3, 2, palette=8, interlaced=True),
        "split.png": png(9, 9, 0, depth=2, pieces=3),
    }
    for name, data in pngs.items():
        c["png_" + name] = b"\1" + data
        c["png_checksummed_" + name] = b"\4" + data
    c["png_truncated.png"] = b"\1" + pngs["indexed.png"][:40]
    both = bitmaps["win40_24bpp.bmp"]
    c["both_bmp_first"] = b"\2" + struct.pack("<H", len(both)) + both + pngs["indexed.png"]
    c["nothing"] = b"\3"
    return c


def numbers():
    texts = ["0", "15", "-1", "+7", " 42", "   -2147483648", "2147483647", "2147483648", "-2147483649",
             "$0", "$10", "$7fffffff", "$FFFFFFFF", "$100000000", "$", "-", "", " ", "4 2", "42 ",
             "0x10", "00000000000000000000000001", "$000000000000FFFFFFFF", "1e3", "\t1"]
    return {f"n{i:02d}": t.encode("latin-1") for i, t in enumerate(texts)}


def capture():
    """Inputs in the order the capture target reads them."""
    u16 = lambda v: struct.pack("<H", v)
    u32 = lambda v: struct.pack("<I", v & 0xFFFFFFFF)

    def fmt(width=160, height=120, depth_index=4, clr_used=0, table=b""):
        # kind 2: a 40-byte header; small sides; planes 1; BI_RGB; computed size.
        return (b"\2" + u16(width) + u16(height) + b"\0" + bytes([depth_index]) + b"\0" + b"\0" +
                b"\0" + bytes([clr_used]) + u16(len(table)) + table)

    def run(events=7, mode=1, device=1, start=fmt(), answer=b"\1", grabs=(b"\4\x55",) * 4):
        return (u16(399) + u16(299) + bytes([events, mode, device]) + start + answer +
                bytes([len(grabs)]) + b"".join(grabs))

    c = {
        "happy_16bit": run(),
        "no_handlers": run(events=0),
        "mode_8bit": run(mode=0),
        "mode_24bit": run(mode=2),
        "mode_driver_depth": run(mode=3),
        "no_device": run(device=0),
        "format_refused": run(answer=b"\0"),
        "own_format_8bit_table": run(answer=b"\2" + fmt(64, 48, 2, 10, bytes(range(40)))),
        "tiny_format": run(answer=b"\2" + b"\0\x14" + bytes(20)),
        "no_format": run(start=b"\0\0"),
        "short_frames": run(grabs=(b"\1\x11",) * 3),
        "partial_frames": run(grabs=(b"\2" + u32(12345) + b"\x22",) * 3),
        "overdelivered": run(grabs=(b"\3" + u32(0xFFFFFFFF) + b"\x33",)),
        "failing_grabs": run(grabs=(b"\0", b"\0", b"\4\x44")),
        "format_changes_between_frames": run(grabs=(b"\x84\x55" + fmt(800, 600, 4), b"\4\x55",
                                                    b"\x84\x66" + fmt(32, 16, 3), b"\4\x77")),
        "negative_height": run(answer=b"\2" + fmt(64, 0x10000 - 48, 4)),
    }
    return c


def camera_frame():
    """Frames in the order the camera_frame target reads them."""
    u16 = lambda v: struct.pack("<H", v)
    u32 = lambda v: struct.pack("<I", v & 0xFFFFFFFF)
    formats = ["yuyv", "nv12", "yu12", "bgr24", "rgb24", "mjpeg", "jpeg", "unknown"]

    def frame(fmt, w, h, target=(400, 300), depth=1, jpeg=None, raw=b"", full=True):
        index = formats.index(fmt)
        out = bytes([index | (0x80 if jpeg else 0)]) + b"\0" + u16(w) + b"\0" + u16(h) + b"\1" + u16(0)
        out += b"\0" + u16(target[0] - 1) + b"\0" + u16(target[1] - 1) + bytes([depth])
        if jpeg:
            jw, jh, subsamp, strip, cut = jpeg
            out += u16(jw - 1) + u16(jh - 1) + bytes([subsamp, 84]) + bytes(range(0, 256, 4))
            out += bytes([strip]) + (b"\1" + u32(cut) if cut else b"\0") + b"\0"
        else:
            out += u32(len(raw)) + raw
        return out + (b"\1" if full else b"\0" + u32(12345))

    def pixels(n):
        return bytes((i * 7 + i // 97) & 255 for i in range(n))

    return {
        "yuyv": frame("yuyv", 64, 48, raw=pixels(64 * 48 * 2)),
        "yuyv_short": frame("yuyv", 64, 48, raw=pixels(1000)),
        "nv12": frame("nv12", 64, 48, target=(40, 30), raw=pixels(64 * 48 * 3 // 2)),
        "yu12": frame("yu12", 64, 48, target=(100, 75), raw=pixels(64 * 48 * 3 // 2)),
        "bgr24_8bit": frame("bgr24", 32, 24, depth=0, raw=pixels(32 * 24 * 3)),
        "rgb24_24bit": frame("rgb24", 32, 24, depth=2, raw=pixels(32 * 24 * 3)),
        "mjpeg_422": frame("mjpeg", 640, 480, jpeg=(640, 480, 1, 0, 0)),
        "mjpeg_420_no_huffman": frame("mjpeg", 640, 480, target=(160, 120), jpeg=(640, 480, 2, 1, 0)),
        "mjpeg_cut": frame("mjpeg", 320, 240, jpeg=(320, 240, 1, 0, 3000)),
        "jpeg_grey_eighth": frame("jpeg", 0, 0, target=(40, 30), jpeg=(400, 300, 3, 0, 0)),
        "jpeg_raw_bytes": frame("jpeg", 64, 48, raw=b"\xff\xd8\xff\xdb" + pixels(300)),
        "short_target": frame("yuyv", 64, 48, raw=pixels(64 * 48 * 2), full=False),
        "unknown_format": frame("unknown", 64, 48, raw=pixels(100)),
    }


def main():
    out = sys.argv[1]
    bitmap_files = bitmaps()
    sets = {
        "bitmap_file": bitmap_files,
        "clipboard": clipboard(bitmap_files),
        "str_to_int": numbers(),
        "capture": capture(),
        "camera_frame": camera_frame(),
    }
    for target, files in sets.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
