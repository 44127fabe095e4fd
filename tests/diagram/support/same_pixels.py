#!/usr/bin/env python3
"""Renders two SVG documents with `rsvg-convert` and compares their pixels.

Both pictures must have the same size; a pixel differs when one of its four
channels differs by more than TOLERANCE (default 2, the renderer's rounding
where anti-aliased edges meet). Prints the size, the number of differing
pixels and the first few, and exits 1 when any pixel differs.

Usage: same_pixels.py [--zoom Z] [--tolerance T] A.svg B.svg
"""

import struct
import subprocess
import sys
import tempfile
import zlib
import os


def decode_png(data):
    """The width, height and rows of RGBA bytes of an 8-bit RGBA or RGB PNG."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos = 8
    idat = b''
    width = height = channels = 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError(f'unsupported PNG: depth {depth}, colour {colour}, interlace {interlace}')
            channels = 4 if colour == 6 else 3
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 255
        rows.append(bytes(line) if channels == 4 else
                    b''.join(bytes(line[i:i + 3]) + b'\xff' for i in range(0, stride, 3)))
        previous = line
    return width, height, rows


def render(path, zoom, folder):
    out = os.path.join(folder, os.path.basename(path) + '.png')
    subprocess.run(['rsvg-convert', '--zoom', str(zoom), '-o', out, path], check=True)
    with open(out, 'rb') as handle:
        return decode_png(handle.read())


def main(argv):
    zoom, tolerance = 1.0, 2
    while argv and argv[0].startswith('--'):
        if argv[0] == '--zoom':
            zoom = float(argv[1])
        elif argv[0] == '--tolerance':
            tolerance = int(argv[1])
        else:
            print(f'unknown option {argv[0]}')
            return 2
        argv = argv[2:]
    if len(argv) != 2:
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        a = render(argv[0], zoom, os.path.join(folder))
        b = render(argv[1], zoom, os.path.join(folder)) if os.path.basename(argv[0]) != os.path.basename(argv[1]) \
            else None
        if b is None:
            print('the two files must have different names')
            return 2
    if a[:2] != b[:2]:
        print(f'sizes differ: {a[0]}x{a[1]} and {b[0]}x{b[1]}')
        return 1
    width, height = a[0], a[1]
    differing = []
    for y in range(height):
        row_a, row_b = a[2][y], b[2][y]
        if row_a == row_b:
            continue
        for x in range(width):
            pa, pb = row_a[4 * x:4 * x + 4], row_b[4 * x:4 * x + 4]
            if any(abs(pa[c] - pb[c]) > tolerance for c in range(4)):
                differing.append((x, y, tuple(pa), tuple(pb)))
    print(f'{width}x{height}: {len(differing)} differing pixels')
    for x, y, pa, pb in differing[:10]:
        print(f'  ({x}, {y}): {pa} and {pb}')
    return 1 if differing else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
