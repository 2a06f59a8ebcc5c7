#!/usr/bin/env python3
"""Tests of the zelfs tool: each verb on the sample's folder and archive, and its failures.

Usage: zelfs_test.py ZELFS SAMPLE_FOLDER SAMPLE_ARCHIVE [EMULATOR...]

EMULATOR, when given, is the command that runs ZELFS (qemu-i386 for a 32-bit build).
"""
import atexit
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

ZELFS, SAMPLE_FOLDER, ARCHIVE = sys.argv[1:4]
RUN_ZELFS = sys.argv[4:] + [ZELFS]  # the command that runs zelfs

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


def zelfs(*args, env=None, stdout=subprocess.PIPE):
    return subprocess.run([*RUN_ZELFS, *args], stdout=stdout, stderr=subprocess.PIPE, timeout=60,
                          env=env)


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
                self.assertEqual(os.listdir(scratch), [])  # its temporary folder is gone

    def test_help_and_version(self):
        run = zelfs("--help")
        self.assertEqual(run.returncode, OK)
        self.assertIn(b"Exit status:", run.stdout)
        self.assertRegex(zelfs("--version").stdout.decode(),
                         r"^zelfs \(zelFSBase\) \d+\.\d+\.\d+\n$")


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

    def test_a_folder_is_not_a_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            for args in (("cat", FOLDER, "levels"), ("sum", FOLDER, "levels"),
                         ("stat", FOLDER, "levels"), ("cp", FOLDER, "levels", scratch)):
                with self.subTest(args=args):
                    self.assertFails(args, NO_NAME, "cannot open 'levels' in .*: is a directory$")
            self.assertEqual(os.listdir(scratch), [])  # nothing made

    def test_reading_never_makes_folders(self):
        with tempfile.TemporaryDirectory() as scratch:
            for args in (("cat", FOLDER, "no/such/deep/file.txt"),
                         ("sum", FOLDER, "no/such/deep/file.txt"),
                         ("stat", FOLDER, "no/such/deep/file.txt"),
                         ("cp", FOLDER, "no/such/deep/file.txt", scratch)):
                with self.subTest(args=args):
                    self.assertFails(args, NO_NAME, "cannot open .* no such file$")
            self.assertFalse(os.path.exists(os.path.join(FOLDER, "no")))
            self.assertEqual(os.listdir(scratch), [])

    def test_cat_and_sum_go_on_after_a_bad_name(self):
        for fs in BOTH:
            with self.subTest(fs=fs):
                run = zelfs("cat", fs, "hello.txt", "missing", "levels/level-1.dat")
                self.assertEqual(run.returncode, NO_NAME)
                self.assertEqual(run.stdout, on_disk("hello.txt") + on_disk("levels/level-1.dat"))
                self.assertRegex(run.stderr.decode(), r"^zelfs: cannot open 'missing' in .*\n$")
                run = zelfs("sum", fs, "missing", "hello.txt")
                self.assertEqual(run.returncode, NO_NAME)
                self.assertTrue(run.stdout.decode().endswith(" hello.txt\n"))

    def test_standard_output_that_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            for args in (("cat", ARCHIVE, "hello.txt"), ("sum", ARCHIVE, "hello.txt"),
                         ("stat", ARCHIVE, "hello.txt"), ("demo",), ("--help",),
                         ("--version",)):
                with self.subTest(args=args), tempfile.TemporaryDirectory() as scratch:
                    run = zelfs(*args, stdout=full, env=dict(os.environ, TMPDIR=scratch))
                    self.assertEqual(run.returncode, WRITE_FAILED, run.stderr)
                    self.assertEqual(run.stderr, b"zelfs: cannot write to standard output\n")
                    self.assertEqual(os.listdir(scratch), [])

    def test_control_characters_in_names_are_escaped(self):
        self.assertFails(("cat", ARCHIVE, "bell\a\x1b[31mred\nline\x01\\"), NO_NAME,
                         r"cannot open 'bell\\a\\e\[31mred\\nline\\x01\\\\' in")

    def test_mkdir_says_why_it_made_nothing(self):
        with tempfile.TemporaryDirectory() as scratch:
            self.assertFails(("mkdir", scratch), WRITE_FAILED, ".*: it exists$")
            self.assertFails(("mkdir", os.path.join(scratch, "a", "b")), WRITE_FAILED,
                             ".*: its parent folder is missing$")
            if os.geteuid() != 0:  # root writes anywhere
                locked = os.path.join(scratch, "locked")
                os.mkdir(locked, 0o555)
                self.assertFails(("mkdir", os.path.join(locked, "x")), WRITE_FAILED,
                                 ".*: its parent folder cannot be written$")


class Copies(unittest.TestCase):
    """cp never harms data: not its source, not an existing destination."""

    def test_a_file_is_not_copied_onto_itself(self):
        for dest_dir, dest_name in ((FOLDER, None), (FOLDER, "levels/../hello.txt"),
                                    (os.path.join(FOLDER, "levels"), "../hello.txt"),
                                    (FOLDER, "new/../hello.txt")):
            with self.subTest(dest_dir=dest_dir, dest_name=dest_name):
                before = sorted(os.listdir(FOLDER))
                args = ("cp", FOLDER, "hello.txt", dest_dir) + ((dest_name,) if dest_name else ())
                run = zelfs(*args)
                self.assertEqual(run.returncode, USAGE, run.stderr)
                self.assertRegex(run.stderr.decode(), "^zelfs: .* is 'hello.txt' itself")
                self.assertEqual(on_disk("hello.txt")[:5], b"Hello")
                self.assertEqual(sorted(os.listdir(FOLDER)), before)

    def test_a_copy_leaves_only_its_destination(self):
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "old.txt"), "wb") as old:
                old.write(b"replaced")
            run = zelfs("cp", ARCHIVE, "hello.txt", scratch, "old.txt")
            self.assertEqual(run.returncode, OK, run.stderr)
            self.assertEqual(os.listdir(scratch), ["old.txt"])
            with open(os.path.join(scratch, "old.txt"), "rb") as copy:
                self.assertEqual(copy.read(), on_disk("hello.txt"))

    def test_a_failed_copy_keeps_the_old_destination(self):
        """On a full file system: a tmpfs of 64 KiB in a mount namespace (root only)."""
        script = r"""
            set -e
            mount -t tmpfs -o size=64k zelfs-test "$1"
            printf 'old content' > "$1/dest.txt"
            cat /dev/zero > "$1/filler" 2>/dev/null || true
            set +e
            folder=$1 archive=$2
            shift 2
            "$@" cp "$archive" levels/level-1.dat "$folder" dest.txt
            echo "status=$?"
            cat "$folder/dest.txt"; echo
            ls -A "$folder"
        """
        with tempfile.TemporaryDirectory() as scratch:
            try:
                run = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh",
                                      "-c", script, "sh", scratch, ARCHIVE, *RUN_ZELFS],
                                     capture_output=True, timeout=60)
            except FileNotFoundError:
                self.skipTest("no unshare here")
            if b"status=" not in run.stdout:
                self.skipTest("cannot mount a tmpfs here: " + run.stderr.decode().strip())
            self.assertEqual(run.stdout.decode().splitlines(),
                             [f"status={WRITE_FAILED}", "old content", "dest.txt", "filler"],
                             run.stderr)
            self.assertRegex(run.stderr.decode(), "^zelfs: cannot write .*dest.txt")

    def test_the_progress_bar_stops_at_100_percent(self):
        """A source that grows while it is copied, with stderr on a terminal."""
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "growing.bin")
            chunk = os.urandom(1 << 20)
            with open(source, "wb") as out:
                out.write(chunk * 16)

            def grow():
                with open(source, "ab") as out:
                    for _ in range(48):
                        out.write(chunk)
                        out.flush()

            leader, follower = pty.openpty()
            growing = threading.Thread(target=grow)
            process = subprocess.Popen([*RUN_ZELFS, "cp", scratch, "growing.bin", scratch, "copy.bin"],
                                       stdout=subprocess.PIPE, stderr=follower)
            growing.start()
            process.communicate(timeout=60)
            growing.join()
            os.close(follower)
            screen = b""
            try:
                while True:
                    piece = os.read(leader, 1 << 16)
                    if not piece:
                        break
                    screen += piece
            except OSError:  # the terminal's other end is closed
                pass
            os.close(leader)
            self.assertEqual(process.returncode, OK, screen)
            percents = [int(p) for p in __import__("re").findall(rb"(\d+)%", screen)]
            self.assertTrue(percents and max(percents) <= 100, screen)
            self.assertEqual(sorted(os.listdir(scratch)), ["copy.bin", "growing.bin"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
