#!/usr/bin/env python3
"""Every relative link and image of README.md and docs/*.md names a file or
folder of the checkout (and, with a #fragment, a heading of that page)."""

import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
LINK = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
FENCE = re.compile(r'^(```|~~~)')


def anchors(path):
    found = set()
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('#'):
                text = line.lstrip('#').strip().lower()
                text = re.sub(r'[^\w\- ]', '', text).replace(' ', '-')
                found.add(text)
    return found


def links(path):
    inside = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line.strip()):
                inside = not inside
                continue
            if inside:
                continue
            for target in LINK.findall(re.sub(r'`[^`]*`', '', line)):
                yield number, target


def main():
    pages = [os.path.join(ROOT, 'README.md')]
    docs = os.path.join(ROOT, 'docs')
    pages += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith('.md'))
    broken = []
    for page in pages:
        for number, target in links(page):
            if re.match(r'^[a-z]+:', target) or target.startswith('#'):
                continue
            path, _, fragment = target.partition('#')
            resolved = os.path.normpath(os.path.join(os.path.dirname(page), path))
            where = f'{os.path.relpath(page, ROOT)}:{number}'
            if not os.path.exists(resolved):
                broken.append(f'{where}: {target} names nothing')
            elif fragment and resolved.endswith('.md') and fragment not in anchors(resolved):
                broken.append(f'{where}: {target} names no heading of {os.path.relpath(resolved, ROOT)}')
    for line in broken:
        print(line)
    print('ok' if not broken else f'{len(broken)} broken link(s)')
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main())
