#!/usr/bin/env python3
"""`velmar generate` end to end, as a user runs it.

The two example generators over the release's Vehicle Example (every part
definition and every package of the sources is in their files); a second
identical run keeps every file's inode and modification time; --check with
--dry-run is --check; an output folder inside the sources is refused unless
velmar.toml excludes it; SIGINT and SIGTERM during a run end it with 130
and 143 and leave the previous output as it was; a run that writes one
256 MiB file peaks at about that file above its baseline.

    examples_test.py --velmar BIN --examples DIR --fixtures DIR --release DIR
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

OPTIONS = None


def run(*arguments, cwd=None, **kwargs):
    return subprocess.run([OPTIONS.velmar, "generate", *arguments], cwd=cwd, capture_output=True, text=True,
                          timeout=600, **kwargs)


def tree(root):
    """Every file below root: relative path -> (inode, mtime_ns, bytes)."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            status = os.stat(path)
            with open(path, "rb") as data:
                files[os.path.relpath(path, root)] = (status.st_ino, status.st_mtime_ns, data.read())
    return files


def debris(parent):
    return sorted(name for name in os.listdir(parent) if name.startswith(".velmar-"))


class GenerateExamples(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="velmar-generate-")
        self.vehicle = os.path.join(OPTIONS.release, "sysml", "src", "examples", "Vehicle Example")
        self.sources = ""
        for name in sorted(os.listdir(self.vehicle)):
            if name.endswith(".sysml"):
                with open(os.path.join(self.vehicle, name), encoding="utf-8") as source:
                    self.sources += source.read()
        # Comments and notes are no model.
        self.sources = re.sub(r"/\*.*?\*/|//[^\n]*", "", self.sources, flags=re.S)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def example(self, name):
        return os.path.join(OPTIONS.examples, name + ".wasm")

    def fixture(self, name):
        return os.path.join(OPTIONS.fixtures, name + ".wasm")

    def test_part_list_names_every_part_definition_with_features_and_types(self):
        out = os.path.join(self.scratch, "parts")
        result = run(self.example("part_list"), self.vehicle, "--output", out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(os.path.join(out, "parts.md"), encoding="utf-8") as page:
            text = page.read()
        definitions = set(re.findall(r"\bpart\s+def\s+(?:<[^>]*>\s*)?'?(\w[\w ]*?)'?\s*[;{:]", self.sources))
        self.assertGreater(len(definitions), 10)
        listed = set(re.findall(r"^- \*\*(?:.*::)?([^*]+)\*\*$", text, flags=re.M))
        self.assertEqual(definitions - listed, set())
        # Each entry once.
        entries = re.findall(r"^- \*\*(.+)\*\*$", text, flags=re.M)
        self.assertEqual(len(entries), len(set(entries)))
        # Features with their metaclass: the Vehicle Example's part
        # definitions own attributes and ports (their parts sit in the
        # configurations' usages).
        self.assertRegex(text, r"- `\w+` \(AttributeUsage\)")
        self.assertRegex(text, r"- `\w+` \(PortUsage\)")
        # And their declared types, by qualified name (an alias as its target).
        self.assertIn("- `color` (AttributeUsage): `SimpleVehicleModel::Definitions::AttributeDefinitions::Colors`",
                      text)
        self.assertIn("- `time` (AttributeUsage): `ISQBase::DurationValue`", text)
        self.assertRegex(text, r"- `\w+` \(PortUsage\): `SimpleVehicleModel::Definitions::PortDefinitions::\w+`")

    def test_package_pages_writes_a_file_per_package(self):
        out = os.path.join(self.scratch, "packages")
        result = run(self.example("package_pages"), self.vehicle, "--output", out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        files = {path: data for path, (_, _, data) in tree(out).items()}
        packages = set(re.findall(r"\bpackage\s+'?(\w[\w ]*?)'?\s*[;{]", self.sources))
        self.assertGreater(len(packages), 3)
        for package in packages:
            self.assertTrue(any(path.endswith(os.sep + package + ".md") or path == "packages" + os.sep + package + ".md"
                                for path in files), package)
        for path, data in files.items():
            if path.endswith(".md"):
                self.assertTrue(data.startswith(b"# Package "), path)
        # A member with its declared type.
        self.assertTrue(any(b"- `narrowRimWheel` PartUsage : `Wheel`" in data for data in files.values()))

    def test_a_second_identical_run_keeps_every_file(self):
        out = os.path.join(self.scratch, "again")
        first = run(self.example("package_pages"), self.vehicle, "--output", out)
        self.assertEqual(first.returncode, 0, first.stderr)
        before = tree(out)
        time.sleep(0.05)
        second = run(self.example("package_pages"), self.vehicle, "--output", out, "--format", "json")
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn('"status": "generated"', second.stdout)
        self.assertRegex(second.stdout, r'"unchanged": \[\s*"packages/')
        self.assertEqual(tree(out), before)
        self.assertEqual(debris(self.scratch), [])

        # --check with --dry-run is --check: clean now, drift once a file is gone.
        checked = run(self.example("package_pages"), self.vehicle, "--output", out, "--check", "--dry-run")
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("unchanged", checked.stdout)
        victim = next(path for path in before if path.endswith(".md"))
        os.remove(os.path.join(out, victim))
        drift = run(self.example("package_pages"), self.vehicle, "--output", out, "--dry-run", "--check")
        self.assertEqual(drift.returncode, 15, drift.stdout + drift.stderr)
        self.assertFalse(os.path.exists(os.path.join(out, victim)))

    def test_an_output_folder_inside_the_sources_is_refused_unless_excluded(self):
        sources = os.path.join(self.scratch, "model")
        shutil.copytree(self.vehicle, sources)
        inside = os.path.join(sources, "gen")
        refused = run(self.example("part_list"), sources, "--output", inside)
        self.assertEqual(refused.returncode, 14, refused.stdout + refused.stderr)
        message = refused.stdout + refused.stderr
        self.assertIn("gen", message)
        self.assertIn("inside the source folder " + os.path.realpath(sources), message)
        self.assertFalse(os.path.exists(inside))
        with open(os.path.join(sources, "velmar.toml"), "w", encoding="utf-8") as config:
            config.write('exclude = ["gen/**"]\n')
        accepted = run(self.example("part_list"), sources, "--output", inside)
        self.assertEqual(accepted.returncode, 0, accepted.stdout + accepted.stderr)
        self.assertTrue(os.path.exists(os.path.join(inside, "parts.md")))

    def test_sigint_and_sigterm_keep_the_previous_output(self):
        out = os.path.join(self.scratch, "kept")
        first = run(self.example("part_list"), self.vehicle, "--output", out)
        self.assertEqual(first.returncode, 0, first.stderr)
        before = tree(out)
        for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            process = subprocess.Popen([OPTIONS.velmar, "generate", self.fixture("loop_generate"), self.vehicle,
                                        "--output", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # Once the model is loaded the generator spins; wait for its CPU.
            deadline = time.time() + 300
            while time.time() < deadline and process.poll() is None:
                time.sleep(0.5)
                with open(f"/proc/{process.pid}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                if int(fields[11]) > 800:  # user ticks: the load is over, the loop runs
                    break
            time.sleep(1.0)
            process.send_signal(number)
            output, errors = process.communicate(timeout=120)
            self.assertEqual(process.returncode, status, output + errors)
            self.assertIn("interrupted by " + number.name, output + errors)
            self.assertEqual(tree(out), before)
            self.assertEqual(debris(self.scratch), [])

    def test_peak_memory_of_one_large_file(self):
        # ru_maxrss of each child, in KiB, through a wrapper that reports its own child.
        def maxrss(*extra):
            script = ("import resource,subprocess,sys;"
                      "r=subprocess.run(sys.argv[1:],capture_output=True);"
                      "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
            out = os.path.join(self.scratch, "large" + str(len(extra)))
            result = subprocess.run([sys.executable, "-c", script, OPTIONS.velmar, "generate",
                                     self.fixture("large_file"), self.vehicle, "--output", out,
                                     "--max-memory-bytes", str(512 << 20), "--max-file-bytes", str(300 << 20),
                                     "--max-total-bytes", str(300 << 20), *extra],
                                    capture_output=True, text=True, timeout=900)
            code, kib = result.stdout.split()
            self.assertEqual(code, "0", result.stderr)
            return int(kib) * 1024, out
        baseline, _ = maxrss()
        large, out = maxrss("--", "large")
        self.assertEqual(os.path.getsize(os.path.join(out, "big.bin")), 256 << 20)
        grown = large - baseline
        print(f"peak RSS: baseline {baseline >> 20} MiB, with a 256 MiB file {large >> 20} MiB "
              f"(+{grown >> 20} MiB)", file=sys.stderr)
        # The guest's pages are given back as the host copies them out: about
        # one copy of the file, never two.
        self.assertLess(grown, 1.3 * (256 << 20))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--velmar", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--release", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
