#!/usr/bin/env python3
"""Runs the runnable code blocks of a Markdown page and compares their output.

A runnable block is a fenced block right after the line `<!-- runnable -->`.
Its lines that start with `$ ` are commands (a line ending in a backslash
continues on the next); the lines after a command, up to the next one, are
what it prints (standard output and standard error together). `...` inside
such a line stands for any text, and a line that is only `...` for any number
of lines; a command shown without output is not compared. A command that
exits with another status than 0 must be followed by `$ echo $?` and the
status, which is compared like any output.

Every block of a page runs in one shell, in order, in a scratch folder laid
out as a checkout: its working folder holds a copy of the repository's
examples/ and sdk/, and `../shared/sysml-release` is the SysML v2 release. `velmar`
is the binary under test, found first on PATH; HOME and the XDG folders are
inside the scratch folder and no VELMAR_ variable is inherited.

    run_blocks.py --velmar BIN --release DIR --source DIR PAGE
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = "<!-- runnable -->"
END = "\x1eend"


class Command:
    def __init__(self, line_number, text):
        self.line_number = line_number
        self.text = text
        self.expected = []


def read_blocks(path):
    """The commands of every runnable block of the page, in order."""
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    commands = []
    i = 0
    blocks = 0
    while i < len(lines):
        if lines[i].strip() != MARKER:
            i += 1
            continue
        i += 1
        if i >= len(lines) or not lines[i].startswith("```"):
            raise SystemExit(f"{path}:{i}: {MARKER} is not followed by a fenced block")
        fence = lines[i][: len(lines[i]) - len(lines[i].lstrip("`"))]
        i += 1
        blocks += 1
        current = None
        while i < len(lines) and not lines[i].startswith(fence):
            line = lines[i]
            if line.startswith("$ "):
                current = Command(i + 1, line[2:])
                while current.text.endswith("\\") and i + 1 < len(lines):
                    i += 1
                    current.text += "\n" + lines[i]
                commands.append(current)
            elif current is None:
                if line.strip():
                    raise SystemExit(f"{path}:{i + 1}: a runnable block starts with a line that is no command")
            else:
                current.expected.append(line)
            i += 1
        if i >= len(lines):
            raise SystemExit(f"{path}: a runnable block is not closed")
        i += 1
    return blocks, commands


def line_pattern(expected):
    parts = expected.split("...")
    return re.compile("^" + ".*".join(re.escape(part) for part in parts) + "$")


def matches(expected, actual):
    """Whether the actual lines match the expected ones, `...` lines included."""
    expected = [line.rstrip() for line in expected]
    while expected and not expected[-1]:
        expected.pop()
    actual = [line.rstrip() for line in actual]
    while actual and not actual[-1]:
        actual.pop()
    patterns = [None if line == "..." else line_pattern(line) for line in expected]
    # reach[j]: the first i expected lines can match the first j actual lines.
    reach = [True] + [False] * len(actual)
    for pattern in patterns:
        following = [False] * (len(actual) + 1)
        for j in range(len(actual) + 1):
            if pattern is None:
                following[j] = reach[j] or (j > 0 and following[j - 1])
            elif j > 0 and reach[j - 1] and pattern.match(actual[j - 1]):
                following[j] = True
        reach = following
    return reach[len(actual)]


def script_of(commands):
    out = ["__status=0"]
    for command in commands:
        out.append("(exit $__status)")
        out.append(command.text)
        out.append("__status=$?")
        out.append(f"printf '{END} %d\\n' \"$__status\"")
    return "\n".join(out) + "\n"


def environment(scratch, velmar):
    env = {key: value for key, value in os.environ.items()
           if not key.startswith("VELMAR_") and not key.startswith("XDG_")}
    env["PATH"] = os.path.dirname(velmar) + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["HOME"] = os.path.join(scratch, "home")
    env["LC_ALL"] = "C.UTF-8"
    os.makedirs(env["HOME"])
    return env


def run_page(page, velmar, release, source):
    blocks, commands = read_blocks(page)
    if not commands:
        print(f"{page}: no runnable block")
        return 0
    with tempfile.TemporaryDirectory(prefix="velmar-docs-") as scratch:
        checkout = os.path.join(scratch, "checkout")
        os.makedirs(os.path.join(scratch, "shared"))
        os.symlink(release, os.path.join(scratch, "shared", "sysml-release"))
        shutil.copytree(os.path.join(source, "examples"), os.path.join(checkout, "examples"))
        # The generator header, for the pages that build a generator.
        shutil.copytree(os.path.join(source, "sdk"), os.path.join(checkout, "sdk"))
        script = os.path.join(scratch, "page.sh")
        with open(script, "w", encoding="utf-8") as file:
            file.write(script_of(commands))
        run = subprocess.run(["bash", "--noprofile", "--norc", script], cwd=checkout, stdin=subprocess.DEVNULL,
                             env=environment(scratch, velmar), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=900)
    output = run.stdout.decode("utf-8", errors="replace")
    chunks = output.split(END)
    failures = 0
    for index, command in enumerate(commands):
        if index + 1 >= len(chunks):
            print(f"{page}:{command.line_number}: the shell stopped before `{command.text}`")
            return 1
        text = chunks[index]
        if index > 0:
            status_line, _, text = text.partition("\n")
        status = int(chunks[index + 1].split("\n", 1)[0].strip())
        shown = text.split("\n")
        if text.endswith("\n"):
            shown.pop()
        problem = None
        if command.expected and not matches(command.expected, shown):
            problem = "printed what the page does not show"
        next_command = commands[index + 1].text.strip() if index + 1 < len(commands) else ""
        if status != 0 and next_command != "echo $?":
            problem = f"exited with {status}, which the page does not show (`$ echo $?`)"
        if problem:
            failures += 1
            print(f"{page}:{command.line_number}: `{command.text}` {problem}")
            print("  the page shows:")
            for line in command.expected:
                print("    " + line)
            print("  it printed:")
            for line in shown:
                print("    " + line)
    print(f"{page}: {len(commands)} command(s) in {blocks} block(s), {failures} failed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--velmar", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("page")
    args = parser.parse_args()
    return run_page(os.path.abspath(args.page), os.path.abspath(args.velmar), os.path.abspath(args.release),
                    os.path.abspath(args.source))


if __name__ == "__main__":
    sys.exit(main())
