#!/usr/bin/env python3
"""The layering check on a small tree: clean, then one planted violation of
each kind the rules forbid, each of which must fail with its own message."""

import os
import shutil
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

RULES = """
base
model: core lower resolve
query
engine
drawing: svg draw
viewer
app
door app viewer reads not model
door engine reads not model query
"""

CLEAN = {
    'base/include/velmar/base/util.hpp': '',
    'base/util.cpp': '#include "velmar/base/util.hpp"\n',
    'model/CMakeLists.txt': 'velmar_add_staged_module(model STAGES core lower resolve DEPS velmar::base)\n',
    'model/include/velmar/model/core/rows.hpp': '#include "velmar/base/util.hpp"\n',
    'model/core/rows.cpp': '#include "velmar/model/core/rows.hpp"\n#include "private.hpp"\n',
    'model/core/private.hpp': '',
    'model/lower/lower.cpp': '#include "velmar/model/core/rows.hpp"\n',
    'model/resolve/resolve.cpp': '#include "velmar/model/core/rows.hpp"\n#include "../lower/lower.hpp"\n',
    'model/lower/lower.hpp': '',
    'query/include/velmar/query/query.hpp': '#include "velmar/model/core/rows.hpp"\n',
    'engine/engine.cpp': '#include "velmar/base/util.hpp"\n#include <vector>\n',
    'viewer/viewer.cpp': '#include "velmar/query/query.hpp"\n',
    'app/main.cpp': '#include "velmar/query/query.hpp"\n#include "velmar/viewer/viewer.hpp"\n',
    'app/private_of_app.hpp': '',
    'viewer/include/velmar/viewer/viewer.hpp': '',
    # A staged module whose stages hold their own public headers.
    'drawing/svg/include/velmar/drawing/svg/svg.hpp': '#include "velmar/base/util.hpp"\n',
    'drawing/svg/svg.cpp': '#include "velmar/drawing/svg/svg.hpp"\n',
    'drawing/draw/include/velmar/drawing/draw/draw.hpp': '#include "velmar/drawing/svg/svg.hpp"\n',
    'drawing/draw/draw.cpp': '#include "velmar/drawing/draw/draw.hpp"\n#include <velmar/query/query.hpp>\n',
}

PLANTED = [
    ('a module includes one above it', 'base/up.cpp', '#include "velmar/query/query.hpp"\n',
     'of module query, which lies above base'),
    ('a private header of another module', 'viewer/peek.cpp', '#include "../app/private_of_app.hpp"\n',
     None),
    ('a private header of a lower module', 'query/peek.cpp', '#include "../model/core/private.hpp"\n',
     'a private header of module model'),
    ('a stage includes a later stage', 'model/lower/back.cpp', '#include "../resolve/resolve.hpp"\n',
     'stage lower includes "../resolve/resolve.hpp" of the later stage resolve'),
    ('a file in no stage', 'model/loose.cpp', '', 'lies in no stage of module model'),
    ('a door is crossed', 'app/deep.cpp', '#include "velmar/model/core/rows.hpp"\n',
     'module app never reads module model'),
    ('a second door is crossed', 'engine/peek.cpp', '#include "velmar/query/query.hpp"\n',
     'module engine never reads module query'),
    ('a module the rules do not list', 'extra/x.cpp', '', 'src/extra: a module the layering rules do not list'),
    ('a stage includes the public header of a later stage', 'drawing/svg/back.cpp',
     '#include "velmar/drawing/draw/draw.hpp"\n',
     'stage svg includes "velmar/drawing/draw/draw.hpp" of the later stage draw'),
    ('a stage header includes a later stage', 'drawing/svg/include/velmar/drawing/svg/up.hpp',
     '#include "velmar/drawing/draw/draw.hpp"\n', 'of the later stage draw'),
    ('a module includes a stage header of one above it', 'query/up.cpp', '#include "velmar/drawing/svg/svg.hpp"\n',
     'of module drawing, which lies above query'),
    ('a private header reached through its module folder', 'drawing/draw/reach.cpp', '#include "core/private.hpp"\n',
     'a private header of module model'),
    ('a door crossed through a private folder', 'app/reach.cpp', '#include "core/private.hpp"\n',
     'module app never reads module model'),
    ('a door crossed by an angled include', 'viewer/angled.cpp', '#include <velmar/model/core/rows.hpp>\n',
     'module viewer never reads module model'),
    ('an include that names no header of its module', 'engine/missing.cpp', '#include "velmar/base/missing.hpp"\n',
     'which is no header of module base'),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, 'src', rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)
    os.makedirs(os.path.join(root, 'scripts'), exist_ok=True)
    with open(os.path.join(root, 'scripts', 'layering.rules'), 'w') as f:
        f.write(RULES)


def run(root):
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return result.returncode, result.stdout


def main():
    failures = []
    base = tempfile.mkdtemp(prefix='layering-')
    try:
        clean = os.path.join(base, 'clean')
        # resolve.hpp exists so that the planted stage violation names a real file.
        files = dict(CLEAN, **{'model/resolve/resolve.hpp': ''})
        write_tree(clean, files)
        code, out = run(clean)
        if code != 0:
            failures.append(f'the clean tree fails:\n{out}')
        for number, (what, rel, text, expected) in enumerate(PLANTED):
            tree = os.path.join(base, f'planted-{number}')
            write_tree(tree, dict(files, **{rel: text}))
            code, out = run(tree)
            if code == 0:
                failures.append(f'{what}: passes')
            elif expected is not None and expected not in out:
                failures.append(f'{what}: fails without "{expected}":\n{out}')
    finally:
        shutil.rmtree(base)
    for failure in failures:
        print(failure)
    print('ok' if not failures else f'{len(failures)} failure(s)')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
