#!/usr/bin/env python3
"""Tests of the zelfs tool: each verb on the sample's folder and archive, and its failures.

Usage: zelfs_test.py ZELFS SAMPLE_FOLDER SAMPLE_ARCHIVE
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

ZELFS, SAMPLE_FOLDER, ARCHIVE = sys.argv[1:4]

# The tests read a copy of the sample folder: opening a missing name in a folder makes its
# missing parent folders, as the library does, and the sample must stay as it is.
_scratch = tempfile.mkdtemp(prefix="zelfs-test-")
atexit.register(shutil.rmtree, _scratch, ignore_errors=True)
FOLDER = os.path.join(_scratch, "assets")
shutil.copytree(SAMPLE_FOLDER, FOLDER)
BOTH = (FOLDER, ARCHIVE)
NON_ASCII = "textes fran\u00e7ais/cr\u00e8me br\u00fbl\u00e9e.txt"

# Exit statuses, as zelfs --help lists them.
OK, FAILED, USAGE, NO_FILE_SYSTEM, NO_NAME, WRITE_FAILED = 0, 1, 2, 3, 4, 5


def zelfs(*args, env=None):
    return subprocess.run([ZELFS, *args], capture_output=True, timeout=60, env=env)


def on_disk(name):
    with open(os.path.join(FOLDER, name), "rb") as source:
        return source.read()


class Verbs(unittest.TestCase):
    def test_cat_is_binary_safe_and_concatenates(self):
        for fs in BOTH:
            with self.subTest(fs=fs):
                run = zelfs("cat", fs, "levels/level-1.dat", "hello.txt", NON_ASCII)
                self.assertEqual(run.returncode, OK, run.stderr)
                self.assertEqual(run.stdout, on_disk("levels/level-1.dat") +
                                 on_disk("hello.txt") + on_disk(NON_ASCII))

    def test_sum_matches_the_files_on_disk(self):
        names = ["hello.txt", "levels/level-1.dat", NON_ASCII]
        expected = "".join(f"{zlib.crc32(on_disk(n)):08x} {len(on_disk(n)):10d} {n}\n"
                           for n in names)
        for fs in BOTH:
            with self.subTest(fs=fs):
                run = zelfs("sum", fs, *names)
                self.assertEqual(run.returncode, OK, run.stderr)
                self.assertEqual(run.stdout.decode(), expected)

    def test_stat_tells_size_end_of_file_and_kind(self):
        for fs, kind, eof_at_end in ((FOLDER, "directory", "no"), (ARCHIVE, "zip archive", "yes")):
            with self.subTest(fs=fs):
                run = zelfs("stat", fs, "hello.txt")
                self.assertEqual(run.returncode, OK, run.stderr)
                self.assertEqual(run.stdout.decode().splitlines(), [
                    f"file system: {fs} ({kind})",
                    "name:        hello.txt",
                    f"size:        {len(on_disk('hello.txt'))} bytes",
                    f"end of file: no at open, {eof_at_end} after seeking to the end",
                ])

    def test_cp_copies_through_the_library(self):
        for fs in BOTH:
            with self.subTest(fs=fs), tempfile.TemporaryDirectory() as scratch:
                missing = os.path.join(scratch, "new")  # made by cp
                run = zelfs("cp", fs, NON_ASCII, missing)
                self.assertEqual(run.returncode, OK, run.stderr)
                self.assertEqual(run.stderr, b"")  # no progress bar off a terminal
                with open(os.path.join(missing, "cr\u00e8me br\u00fbl\u00e9e.txt"), "rb") as copy:
                    self.assertEqual(copy.read(), on_disk(NON_ASCII))
                run = zelfs("cp", fs, "levels/level-1.dat", scratch, "deep/er/level.dat")
                self.assertEqual(run.returncode, OK, run.stderr)
                with open(os.path.join(scratch, "deep", "er", "level.dat"), "rb") as copy:
                    self.assertEqual(copy.read(), on_disk("levels/level-1.dat"))

    def test_mkdir_makes_exactly_one_directory(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "made")
            self.assertEqual(zelfs("mkdir", path).returncode, OK)
            self.assertTrue(os.path.isdir(path))
            self.assertEqual(zelfs("mkdir", path).returncode, WRITE_FAILED)
            self.assertEqual(zelfs("mkdir", os.path.join(scratch, "a", "b")).returncode,
                             WRITE_FAILED)
            self.assertFalse(os.path.exists(os.path.join(scratch, "a")))

    def test_demo_with_and_without_the_verb(self):
        for args in ((), ("demo",), ("demo", FOLDER, ARCHIVE)):
            with self.subTest(args=args), tempfile.TemporaryDirectory() as scratch:
                run = zelfs(*args, env=dict(os.environ, TMPDIR=scratch))  # its output folder
                self.assertEqual(run.returncode, OK, run.stderr)
                self.assertIn(b"4 of 4 files read the same", run.stdout)
                self.assertIn(b"the copy matches", run.stdout)
                [output] = os.listdir(scratch)
                with open(os.path.join(scratch, output, "level-1.dat"), "rb") as copy:
                    self.assertEqual(copy.read(), on_disk("levels/level-1.dat"))

    def test_help_and_version(self):
        run = zelfs("--help")
        self.assertEqual(run.returncode, OK)
        self.assertIn(b"Exit status:", run.stdout)
        self.assertRegex(zelfs("--version").stdout.decode(), r"^zelfs \d+\.\d+\.\d+\n$")


class Failures(unittest.TestCase):
    def assertFails(self, args, status, message):
        run = zelfs(*args)
        self.assertEqual(run.returncode, status, run.stderr)
        self.assertEqual(run.stdout, b"")
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, run.stderr)  # one clear line
        self.assertRegex(lines[0], "^zelfs: " + message)

    def test_usage_errors(self):
        for args in (("cat",), ("cat", FOLDER), ("cp", FOLDER, "hello.txt"), ("frobnicate",),
                     ("stat", FOLDER, "a", "b"), ("--no-such-option",),
                     ("demo", FOLDER, ARCHIVE, "extra")):
            with self.subTest(args=args):
                self.assertFails(args, USAGE, ".*see zelfs --help")

    def test_missing_file_system(self):
        for verb in ("cat", "sum", "stat"):
            with self.subTest(verb=verb):
                self.assertFails((verb, "/no/such/place", "hello.txt"), NO_FILE_SYSTEM,
                                 "cannot open '/no/such/place'")
        self.assertFails(("cat", os.path.join(FOLDER, "hello.txt"), "x"),
                         NO_FILE_SYSTEM, "cannot open .*hello.txt': not a directory")

    def test_missing_name(self):
        for fs in BOTH:
            for verb in ("cat", "sum", "stat"):
                with self.subTest(fs=fs, verb=verb):
                    self.assertFails((verb, fs, "no/such.txt"), NO_NAME,
                                     "cannot open 'no/such.txt' in")
            with self.subTest(fs=fs, verb="cp"):
                with tempfile.TemporaryDirectory() as scratch:
                    self.assertFails(("cp", fs, "Hello.TXT", scratch), NO_NAME,
                                     "cannot open 'Hello.TXT' in")
                    self.assertEqual(os.listdir(scratch), [])  # nothing made

    def test_destination_cannot_be_written(self):
        with tempfile.TemporaryDirectory() as scratch:
            a_file = os.path.join(scratch, "file")
            open(a_file, "wb").close()
            os.mkdir(os.path.join(scratch, "taken"))
            cases = [
                (("cp", ARCHIVE, "hello.txt", a_file), "cannot write into"),
                (("cp", ARCHIVE, "hello.txt", os.path.join(scratch, "no", "parent")),
                 "cannot write into"),
                (("cp", ARCHIVE, "hello.txt", ARCHIVE), "cannot write into"),
                (("cp", ARCHIVE, "hello.txt", scratch, "taken"), "cannot create"),
            ]
            for args, message in cases:
                with self.subTest(args=args):
                    self.assertFails(args, WRITE_FAILED, message)

    def test_reading_a_folder_as_a_file(self):
        self.assertFails(("cat", FOLDER, "levels"), FAILED, "read error in 'levels'")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
