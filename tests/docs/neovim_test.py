#!/usr/bin/env python3
"""The Neovim set-up of docs/editors.md, copied into a fresh init.lua, in
headless Neovim: opening a release example shows what `velmar check` reports
for it.

The set-up is the `lua` block right after `<!-- tested: neovim init.lua -->`;
Neovim runs with its configuration, data and state folders in a scratch
folder and the velmar under test first on PATH.

    neovim_test.py --velmar BIN --release DIR --source DIR
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

MARKER = "<!-- tested: neovim init.lua -->"
EXAMPLE = ("sysml/src/examples/Analysis Examples", "Dynamics.sysml")


def snippet(page):
    with open(page, encoding="utf-8") as text:
        lines = text.read().split("\n")
    for i, line in enumerate(lines):
        if line.strip() == MARKER:
            if i + 1 >= len(lines) or lines[i + 1].strip() != "```lua":
                raise SystemExit(f"{page}:{i + 1}: {MARKER} is not followed by a lua block")
            end = lines.index("```", i + 2)
            return "\n".join(lines[i + 2:end]) + "\n"
    raise SystemExit(f"{page}: no block marked {MARKER}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--velmar", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    if shutil.which("nvim") is None:
        print("nvim is not installed (scripts/setup installs Debian's neovim)")
        return 1
    velmar = os.path.abspath(args.velmar)
    folder = os.path.realpath(os.path.join(args.release, EXAMPLE[0]))
    model = os.path.join(folder, EXAMPLE[1])
    with tempfile.TemporaryDirectory(prefix="velmar-neovim-") as scratch:
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("VELMAR_") and not key.startswith("XDG_")}
        env.update({
            "HOME": scratch,
            "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
            "XDG_DATA_HOME": os.path.join(scratch, "data"),
            "XDG_STATE_HOME": os.path.join(scratch, "state"),
            "XDG_CACHE_HOME": os.path.join(scratch, "cache"),
            "PATH": os.path.dirname(velmar) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        })
        init = os.path.join(scratch, "config", "nvim", "init.lua")
        os.makedirs(os.path.dirname(init))
        with open(init, "w", encoding="utf-8") as out:
            out.write(snippet(os.path.join(args.source, "docs", "editors.md")))
        result = os.path.join(scratch, "nvim.result")
        driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "neovim_driver.lua")
        run = subprocess.run(["timeout", "300", "nvim", "--headless", "-c", "luafile " + driver], cwd=scratch,
                             env=dict(env, VELMAR_FILE=model, VELMAR_RESULT=result), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        recorded = open(result, encoding="utf-8").read() if os.path.exists(result) else ""
        if run.returncode != 0 or not recorded or recorded.startswith("failure"):
            print(f"headless Neovim failed ({run.returncode}): {recorded}")
            print(run.stdout.decode("utf-8", errors="replace"))
            return 1
        shown = json.loads(recorded)
        check = subprocess.run([velmar, "check", folder, "--workspace-root", folder, "--format", "json"], env=env,
                               cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    report = json.loads(check.stdout)
    expected = []
    for document in report["documents"]:
        if document["uri"].endswith("/" + EXAMPLE[1].replace(" ", "%20")):
            expected = document["diagnostics"]
    failures = []
    if shown["clients"] != ["velmar"]:
        failures.append(f"the clients attached are {shown['clients']}, not velmar alone")
    if shown["filetype"] != "sysml":
        failures.append(f"the file type is {shown['filetype']!r}")
    if not expected:
        failures.append("velmar check reports nothing for the example: pick one with findings")
    # Neovim's fields of each diagnostic (0-based lines and columns); the
    # example's text is ASCII, so its columns are the protocol's.
    reported = [{"lnum": d["range"]["start"]["line"], "col": d["range"]["start"]["character"],
                 "end_lnum": d["range"]["end"]["line"], "end_col": d["range"]["end"]["character"],
                 "severity": d["severity"], "message": d["message"], "code": d["code"]} for d in expected]
    key = lambda d: (d["lnum"], d["col"], d["message"])
    if sorted(shown["diagnostics"], key=key) != sorted(reported, key=key):
        failures.append("Neovim shows other diagnostics than velmar check reports:\n  shown:    "
                        + json.dumps(shown["diagnostics"]) + "\n  reported: " + json.dumps(reported))
    for failure in failures:
        print(failure)
    if not failures:
        print(f"ok: {len(expected)} finding(s) of {EXAMPLE[1]} shown in Neovim")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
