#!/usr/bin/python3
"""Writes the pictures of the library's bundled icons (the panel, close, refresh, goods and
editor icons) as PNGs at 3x, white on transparent, into a C++ source file.

Run once by hand when an icon changes; the output is committed and compiled into the library,
so building never needs this script:

    python3 scripts/gen-bundle-icons.py KestrevaneSDK/platform/media/BundleIcons.cpp

Plain Python only: each icon is a few shapes (segments, rings, arcs, polygons and the heart
curve) sampled 4 x 4 times per pixel for smooth edges.
"""
import math
import struct
import sys
import zlib

SCALE = 3
SAMPLES = 4


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= (width / 2) ** 2
    return inside


def ring(cx, cy, r, width, start=0.0, end=360.0):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (start <= a <= end) if start <= end else (a >= start or a <= end)
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def outline(points, width):
    parts = [segment(*points[i], *points[(i + 1) % len(points)], width) for i in range(len(points))]
    return lambda x, y: any(p(x, y) for p in parts)


def heart(cx, cy, size):
    # (x^2 + y^2 - 1)^3 - x^2 y^3 <= 0, y upwards, about 2.3 x 2.2 units.
    def inside(x, y):
        u = (x - cx) / (size / 2.4)
        v = -(y - cy) / (size / 2.4) + 0.15
        return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def heart_outline(cx, cy, size, width):
    return minus(heart(cx, cy, size), heart(cx, cy + width * 0.35, size - 2.4 * width))


def bookmark(filled):
    points = [(6, 3), (18, 3), (18, 21), (12, 16.5), (6, 21)]
    return polygon(points) if filled else outline(points, 1.8)


def speaker():
    return polygon([(3, 9), (7, 9), (12, 4.5), (12, 19.5), (7, 15), (3, 15)])


def cross(size, inset, width):
    return union(segment(inset, inset, size - inset, size - inset, width),
                 segment(size - inset, inset, inset, size - inset, width))


ICONS = [
    ("like", 24, heart_outline(12, 12.5, 19, 1.8)),
    ("likeSelected", 24, heart(12, 12.5, 19)),
    ("dislike", 24, union(minus(heart_outline(12, 12.5, 19, 1.8), segment(4, 20, 20, 4, 3.2)),
                          segment(5, 19, 19, 5, 1.8))),
    ("dislikeSelected", 24, union(minus(heart(12, 12.5, 19), segment(4, 20, 20, 4, 3.2)), segment(5, 19, 19, 5, 1.8))),
    ("bookmark", 24, bookmark(False)),
    ("bookmarkSelected", 24, bookmark(True)),
    ("share", 24, union(segment(12, 3.5, 12, 15, 1.8), segment(12, 3, 7.5, 7.5, 1.8), segment(12, 3, 16.5, 7.5, 1.8),
                        outline([(5, 11), (5, 21), (19, 21), (19, 11)], 1.8))),
    ("shareSelected", 24, union(segment(12, 3.5, 12, 15, 2.6), segment(12, 3, 7.5, 7.5, 2.6),
                                segment(12, 3, 16.5, 7.5, 2.6), outline([(5, 11), (5, 21), (19, 21), (19, 11)], 2.6))),
    ("sound", 24, union(speaker(), ring(12.5, 12, 4, 1.8, 300, 60), ring(12.5, 12, 8, 1.8, 305, 55))),
    ("soundSelected", 24, union(speaker(), segment(15, 9, 21, 15, 1.8), segment(21, 9, 15, 15, 1.8))),
    ("closeIcon", 30, cross(30, 8, 2.4)),
    ("refreshIcon", 40, union(ring(20, 20, 11, 2.6, 320, 260),
                              polygon([(27.5, 7.5), (34, 13.5), (25.5, 15.5)]))),
    ("goodsClose", 20, cross(20, 5, 2)),
    ("EditorIcon", 32, union(ring(16, 16, 13, 2.2), segment(16, 9, 16, 23, 2.4), segment(9, 16, 23, 16, 2.4))),
]


def png(size_points, shape):
    n = size_points * SCALE
    rows = bytearray()
    for py in range(n):
        rows.append(0)
        for px in range(n):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / SCALE
                    y = (py + (sy + 0.5) / SAMPLES) / SCALE
                    hits += 1 if shape(x, y) else 0
            rows += bytes((255, 255, 255, round(255 * hits / (SAMPLES * SAMPLES))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def main(path):
    out = ["// Generated by scripts/gen-bundle-icons.py; do not edit by hand, run the script again.",
           "#include \"KestrevaneSDK/platform/media/BundleIcons.h\"", "", "namespace kestrevane::platform {", "",
           "namespace {", ""]
    entries = []
    for name, points, shape in ICONS:
        data = png(points, shape)
        symbol = "k" + name[0].upper() + name[1:]
        out.append("constexpr unsigned char %s[] = {" % symbol)
        for i in range(0, len(data), 16):
            out.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
        out.append("};")
        out.append("")
        entries.append('    {"%s", %d, %s, sizeof %s},' % (name, points, symbol, symbol))
    out += ["} // namespace", "", "const std::vector<BundleIcon>& bundleIcons() {",
            "    static const auto& icons = *new std::vector<BundleIcon>{"]
    out += entries
    out += ["    };", "    return icons;", "}", "", "} // namespace kestrevane::platform", ""]
    with open(path, "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
