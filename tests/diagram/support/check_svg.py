#!/usr/bin/env python3
"""Checks SVG documents as a viewer sees them, with no code of the writer.

For each FILE: the document parses with Python's XML parser (and with
`xmllint --noout`), `rsvg-convert` renders it with exit status 0, no
attribute value holds a "NaN" or "inf" number, and every `url(#id)` names
an element of the document. rsvg-convert itself accepts both of the last
two faults, so they are looked for here.

With --inside-viewbox, every rect, line and path (absolute commands only)
outside any transformed group must also lie inside the root's viewBox.

With --nodes, every group carrying `data-node-id` must lie, with its
background shape (a grid row: its cells; following the translations above
it, where a rotated leaf such as a slanted label moves nothing), inside the
viewBox, and each SysML node's header lines (keyword, name lines, typing)
must fit its box by the node measure: UTF-16 units times 11 x 0.6 for a
name line, 9 x 0.54 for the keyword and 9.5 x 0.54 for the typing line;
and each compartment line, from its x, must end inside the box by the
advance widths the two DejaVu faces (Serif and Sans, what rsvg-convert
falls back to) give its characters, whichever is wider.

Usage: check_svg.py [--png-dir DIR] [--inside-viewbox] [--nodes] FILE...
Prints one line per fault and exits 1 when there is any.
"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NOT_A_NUMBER = re.compile(r'(?<![A-Za-z_])(NaN|[-+]?inf(inity)?)(px|em)?(?![A-Za-z_])', re.I)
REFERENCE = re.compile(r'url\(#([^)]*)\)')
ROTATE = re.compile(r'^\s*rotate\(\s*[-+0-9.e]+\s*(,\s*[-+0-9.e]+\s*,\s*[-+0-9.e]+\s*)?\)\s*$')


def numbers(text):
    return [float(n) for n in re.findall(r'[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?', text)]


def outside_viewbox(path, root):
    box = root.get('viewBox')
    if box is None:
        return [f'{path}: no viewBox']
    x0, y0, w, h = numbers(box)
    faults = []

    def visit(element):
        if element.get('transform') is not None:
            return
        tag = element.tag.split('}')[-1]
        points = []
        try:
            if tag == 'rect':
                x, y = float(element.get('x', '0')), float(element.get('y', '0'))
                points = [(x, y), (x + float(element.get('width', '0')), y + float(element.get('height', '0')))]
            elif tag == 'line':
                points = [(float(element.get('x1', '0')), float(element.get('y1', '0'))),
                          (float(element.get('x2', '0')), float(element.get('y2', '0')))]
            elif tag == 'path' and re.fullmatch(r'[MLHVZ0-9.,\s+-]*', element.get('d', '')) and \
                    not re.search(r'[HV]', element.get('d', '')):
                values = numbers(element.get('d', ''))
                points = list(zip(values[0::2], values[1::2]))
        except ValueError:
            points = []
        for px, py in points:
            if not (x0 - 1e-9 <= px <= x0 + w + 1e-9 and y0 - 1e-9 <= py <= y0 + h + 1e-9):
                faults.append(f'{path}: {tag} point ({px}, {py}) lies outside the viewBox')
        for child in element:
            visit(child)

    for child in root:
        visit(child)
    return faults


TRANSLATE = re.compile(r'^translate\(([-+0-9.eE]+)[ ,]([-+0-9.eE]+)\)$')


# Advance widths in em, measured by rendering each printable ASCII
# character with rsvg-convert in DejaVu Serif and in DejaVu Sans and
# keeping the wider; anything else counts a full em.
ADVANCE = dict(zip(
    ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~',
    (0.318, 0.401, 0.460, 0.838, 0.636, 0.951, 0.891, 0.275, 0.391, 0.391, 0.500, 0.838, 0.318, 0.361, 0.318, 0.338,
     0.636, 0.637, 0.637, 0.637, 0.637, 0.637, 0.636, 0.636, 0.636, 0.636, 0.337, 0.337, 0.838, 0.838, 0.838, 0.537,
     1.000, 0.722, 0.735, 0.765, 0.802, 0.729, 0.694, 0.799, 0.873, 0.396, 0.401, 0.747, 0.664, 1.023, 0.875, 0.820,
     0.673, 0.820, 0.753, 0.667, 0.685, 0.842, 0.722, 1.028, 0.712, 0.660, 0.695, 0.391, 0.337, 0.391, 0.838, 0.500,
     0.500, 0.614, 0.640, 0.560, 0.640, 0.616, 0.371, 0.640, 0.644, 0.320, 0.309, 0.606, 0.320, 0.974, 0.644, 0.612,
     0.640, 0.640, 0.478, 0.521, 0.402, 0.643, 0.593, 0.857, 0.592, 0.592, 0.526, 0.636, 0.337, 0.636, 0.838)))


def drawn_width(text, size):
    return sum(ADVANCE.get(c, 1.0) for c in text) * size


def utf16_units(text):
    return sum(2 if ord(c) > 0xFFFF else 1 for c in text)


def classes(element):
    return (element.get('class') or '').split()


def background_box(element):
    """The box of a node group's background shape, in the group's frame."""
    for child in element.iter():
        tag = child.tag.split('}')[-1]
        if child is element:
            continue
        names = classes(child)
        if not any(name in ('sysml-node-bg', 'node-background', 'graph-node-background') for name in names):
            continue
        if tag == 'rect':
            x, y = float(child.get('x', '0')), float(child.get('y', '0'))
            return x, y, x + float(child.get('width', '0')), y + float(child.get('height', '0'))
        if tag == 'circle':
            cx, cy, r = (float(child.get(k, '0')) for k in ('cx', 'cy', 'r'))
            return cx - r, cy - r, cx + r, cy + r
        if tag == 'path':
            values = numbers(child.get('d', ''))
            xs, ys = values[0::2], values[1::2]
            if xs and ys:
                return min(xs), min(ys), max(xs), max(ys)
    # A grid row has no background of its own: its box is that of its cells.
    cells = [child for child in element if 'grid-cell' in classes(child) and child.tag.split('}')[-1] == 'rect']
    if cells:
        boxes = [(float(c.get('x', '0')), float(c.get('y', '0')), float(c.get('x', '0')) + float(c.get('width', '0')),
                  float(c.get('y', '0')) + float(c.get('height', '0'))) for c in cells]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))
    return None


def node_faults(path, root):
    box = root.get('viewBox')
    if box is None:
        return [f'{path}: no viewBox']
    x0, y0, w, h = numbers(box)
    faults = []

    def visit(element, ox, oy):
        transform = element.get('transform')
        if transform is not None:
            match = TRANSLATE.match(transform)
            if match is not None:
                ox, oy = ox + float(match.group(1)), oy + float(match.group(2))
            elif not (ROTATE.match(transform) and element.tag.split('}')[-1] != 'g' and len(element) == 0):
                # A rotated leaf (a slanted label) moves no node group.
                faults.append(f'{path}: transform {transform!r} is no translation')
                return
        node_id = element.get('data-node-id')
        if node_id is not None and element.tag.split('}')[-1] == 'g' and 'viz-port-overlay' not in classes(element):
            found = background_box(element)
            if found is None:
                faults.append(f'{path}: node {node_id!r} has no background')
            else:
                left, top, right, bottom = found[0] + ox, found[1] + oy, found[2] + ox, found[3] + oy
                if not (x0 - 1e-6 <= left and right <= x0 + w + 1e-6 and y0 - 1e-6 <= top and bottom <= y0 + h + 1e-6):
                    faults.append(f'{path}: node {node_id!r} ({left}, {top})-({right}, {bottom}) lies outside the viewBox')
            if 'general-node' in classes(element):
                faults.extend(header_faults(path, node_id, element))
        for child in element:
            visit(child, ox, oy)

    for child in root:
        visit(child, 0.0, 0.0)
    return faults


def header_faults(path, node_id, group):
    faults = []
    width = None
    for child in group.iter():
        if 'sysml-node-bg' in classes(child):
            width = float(child.get('width', '0'))
            break
    if width is None:
        return [f'{path}: node {node_id!r} has no SysML box']
    lines = []
    for child in group.iter():
        names = classes(child)
        if 'sysml-node-stereotype' in names:
            lines.append((child.text or '', 9 * 0.54))
        elif 'sysml-node-typing' in names:
            lines.append((child.text or '', 9.5 * 0.54))
        elif 'node-name-text' in names:
            for line in child:
                if line.tag.split('}')[-1] == 'text':
                    lines.append((line.text or '', 11 * 0.6))
    for text, factor in lines:
        if utf16_units(text) * factor > width + 1e-6:
            faults.append(f'{path}: node {node_id!r} header line {text!r} does not fit its box {width} wide')
    for child in group.iter():
        if 'sysml-compartment-item' in classes(child):
            text = child.text or ''
            right = float(child.get('x', '0')) + drawn_width(text, 9.0)
            if right > width + 1e-6:
                faults.append(f'{path}: node {node_id!r} compartment line {text!r} runs to {right:.1f}, '
                              f'past its box {width} wide')
    return faults


def check(path, png_dir, inside_viewbox=False, nodes=False):
    faults = []
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        return [f'{path}: does not parse: {error}']
    ids = {element.get('id') for element in root.iter() if element.get('id') is not None}
    for element in root.iter():
        for name, value in element.attrib.items():
            if NOT_A_NUMBER.search(value):
                faults.append(f'{path}: {element.tag} {name}="{value}" holds no finite number')
            for target in REFERENCE.findall(value):
                if target not in ids:
                    faults.append(f'{path}: {element.tag} {name} refers to a missing url(#{target})')
    if inside_viewbox:
        faults += outside_viewbox(path, root)
    if nodes:
        faults += node_faults(path, root)
    lint = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)
    if lint.returncode != 0:
        faults.append(f'{path}: xmllint exit {lint.returncode}: {lint.stderr.strip()}')
    with tempfile.TemporaryDirectory() as scratch:
        png = os.path.join(png_dir or scratch, os.path.basename(path) + '.png')
        # A large drawing is rendered scaled down, at most 1200 pixels a side.
        zoom = []
        box = root.get('viewBox')
        if box is not None and len(numbers(box)) == 4:
            side = max(numbers(box)[2], numbers(box)[3])
            if side > 1200:
                zoom = ['--zoom', f'{1200 / side:.6f}']
        render = subprocess.run(['rsvg-convert', *zoom, '-o', png, path], capture_output=True, text=True)
    if render.returncode != 0:
        faults.append(f'{path}: rsvg-convert exit {render.returncode}: {render.stderr.strip()}')
    return faults


def main(argv):
    png_dir = None
    inside_viewbox = False
    nodes = False
    files = []
    args = iter(argv)
    for arg in args:
        if arg == '--png-dir':
            png_dir = next(args)
        elif arg == '--inside-viewbox':
            inside_viewbox = True
        elif arg == '--nodes':
            nodes = True
        else:
            files.append(arg)
    faults = [fault for path in files for fault in check(path, png_dir, inside_viewbox, nodes)]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
