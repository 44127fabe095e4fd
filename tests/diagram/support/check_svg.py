#!/usr/bin/env python3
"""Checks SVG documents as a viewer sees them, with no code of the writer.

For each FILE: the document parses with Python's XML parser (and with
`xmllint --noout`), `rsvg-convert` renders it with exit status 0, no
attribute value holds a "NaN" or "inf" number, and every `url(#id)` names
an element of the document. rsvg-convert itself accepts both of the last
two faults, so they are looked for here.

With --inside-viewbox, every rect, line and path (absolute commands only)
outside any transformed group must also lie inside the root's viewBox.

Usage: check_svg.py [--png-dir DIR] [--inside-viewbox] FILE...
Prints one line per fault and exits 1 when there is any.
"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NOT_A_NUMBER = re.compile(r'(?<![A-Za-z_])(NaN|[-+]?inf(inity)?)(?![A-Za-z_])', re.I)
REFERENCE = re.compile(r'url\(#([^)]*)\)')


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


def check(path, png_dir, inside_viewbox=False):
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
    lint = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)
    if lint.returncode != 0:
        faults.append(f'{path}: xmllint exit {lint.returncode}: {lint.stderr.strip()}')
    with tempfile.TemporaryDirectory() as scratch:
        png = os.path.join(png_dir or scratch, os.path.basename(path) + '.png')
        render = subprocess.run(['rsvg-convert', '-o', png, path], capture_output=True, text=True)
    if render.returncode != 0:
        faults.append(f'{path}: rsvg-convert exit {render.returncode}: {render.stderr.strip()}')
    return faults


def main(argv):
    png_dir = None
    inside_viewbox = False
    files = []
    args = iter(argv)
    for arg in args:
        if arg == '--png-dir':
            png_dir = next(args)
        elif arg == '--inside-viewbox':
            inside_viewbox = True
        else:
            files.append(arg)
    faults = [fault for path in files for fault in check(path, png_dir, inside_viewbox)]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
