#!/usr/bin/env python3
"""Checks SVG documents as a viewer sees them, with no code of the writer.

For each FILE: the document parses with Python's XML parser (and with
`xmllint --noout`), `rsvg-convert` renders it with exit status 0, no
attribute value holds a "NaN" or "inf" number, and every `url(#id)` names
an element of the document. rsvg-convert itself accepts both of the last
two faults, so they are looked for here.

Usage: check_svg.py [--png-dir DIR] FILE...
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


def check(path, png_dir):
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
    files = []
    args = iter(argv)
    for arg in args:
        if arg == '--png-dir':
            png_dir = next(args)
        else:
            files.append(arg)
    faults = [fault for path in files for fault in check(path, png_dir)]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
