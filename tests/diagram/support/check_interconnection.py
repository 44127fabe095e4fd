#!/usr/bin/env python3
"""Checks interconnection drawings as a viewer reads them, with no code of
the writer.

For each FILE: every connector path ("ibd-connector") starts and ends
within 6 units of a drawn port (a port icon's centre or a proxy dot, in
the coordinates of its overlay) or of a drawn part's outline (its
data-bounds); the legend's family swatches ("ibd-port-legend-swatch", the
rows before "No common port type") are exactly the stroke colours of the
connections that carry a port family, and each legend label is listed
once.

Usage: check_interconnection.py FILE...
Prints one line per fault and exits 1 when there is any.
"""

import math
import re
import sys
import xml.etree.ElementTree as ET

TRANSLATE = re.compile(r'^translate\(([-+0-9.eE]+)[ ,]([-+0-9.eE]+)\)$')
NUMBER = re.compile(r'[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?')


def local(tag):
    return tag.split('}')[-1]


def classes(element):
    return (element.get('class') or '').split()


def styles(element):
    out = {}
    for entry in (element.get('style') or '').split(';'):
        if ':' in entry:
            name, value = entry.split(':', 1)
            out[name.strip()] = value.strip()
    return out


def collect(root):
    ports, parts, connectors, swatches, labels = [], [], [], [], []

    def visit(element, ox, oy):
        transform = element.get('transform')
        if transform is not None:
            match = TRANSLATE.match(transform)
            if match:
                ox, oy = ox + float(match.group(1)), oy + float(match.group(2))
        tag, names = local(element.tag), classes(element)
        if tag == 'rect' and 'port-icon' in names:
            ports.append((ox + float(element.get('x')) + 5, oy + float(element.get('y')) + 5))
        elif tag == 'circle' and 'proxy-node' in names:
            ports.append((ox + float(element.get('cx')), oy + float(element.get('cy'))))
        elif tag == 'g' and 'ibd-part' in names and element.get('data-bounds'):
            x, y, w, h = (float(v) for v in element.get('data-bounds').split(','))
            parts.append((x, y, x + w, y + h))
        elif tag == 'path' and 'ibd-connector' in names:
            values = [float(v) for v in NUMBER.findall(element.get('d', ''))]
            connectors.append((element, list(zip(values[0::2], values[1::2]))))
        elif tag == 'line' and 'ibd-port-legend-swatch' in names:
            swatches.append(styles(element).get('stroke'))
        elif tag == 'text' and 'ibd-port-legend-label' in names:
            labels.append(element.text or '')
        for child in element:
            visit(child, ox, oy)

    visit(root, 0.0, 0.0)
    return ports, parts, connectors, swatches, labels


def outline_distance(point, box):
    x, y = point
    left, top, right, bottom = box
    dx = max(left - x, 0.0, x - right)
    dy = max(top - y, 0.0, y - bottom)
    if dx > 0 or dy > 0:
        return math.hypot(dx, dy)
    return min(x - left, right - x, y - top, bottom - y)


def check(path):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        return [f'{path}: does not parse: {error}']
    ports, parts, connectors, swatches, labels = collect(root)
    faults = []
    for element, points in connectors:
        if len(points) < 2:
            faults.append(f'{path}: connector {element.get("data-connector-id")!r} has fewer than two points')
            continue
        for end in (points[0], points[-1]):
            near_port = any(math.hypot(end[0] - p[0], end[1] - p[1]) <= 6 for p in ports)
            near_part = any(outline_distance(end, box) <= 6 for box in parts)
            if not (near_port or near_part):
                faults.append(f'{path}: connector {element.get("data-connector-id")!r} ends at {end}, '
                              'away from every port and part')
    family_colours = {styles(element).get('stroke') for element, _ in connectors
                      if element.get('data-port-family') is not None and 'viz-edge--connection' in classes(element)}
    legend = [colour for colour, label in zip(swatches, labels) if label != 'No common port type']
    if set(legend) != family_colours:
        faults.append(f'{path}: legend colours {sorted(set(legend))} differ from the connections\' '
                      f'{sorted(family_colours)}')
    if len(labels) != len(set(labels)):
        faults.append(f'{path}: a legend row is repeated: {labels}')
    return faults


def main(argv):
    faults = [fault for path in argv for fault in check(path)]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
