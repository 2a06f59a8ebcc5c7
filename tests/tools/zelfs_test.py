#!/usr/bin/env python3
"""Tests of the zelfs tool: each verb on the sample's folder and archive, and its failures.

Usage: zelfs_test.py ZELFS SAMPLE_FOLDER SAMPLE_ARCHIVE [EMULATOR...]

EMULATOR, when given, is the command that runs ZELFS (qemu-i386 for a 32-bit build).
"""
import atexit
import os
import pty
import resource
import shutil
import signal
import struct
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

DAMAGED = r"the entry is damaged \(CRC or sizes\), or the archive's directory is"
# Exit statuses, as zelfs --help lists them.
OK, FAILED, USAGE, NO_FILE_SYSTEM, NO_NAME, WRITE_FAILED, UNREADABLE = 0, 1, 2, 3, 4, 5, 6
# Whether the tool runs natively, without a sanitizer: only then can its address space be
# limited.
PLAIN = not sys.argv[4:] and not os.environ.get("ZELFS_SANITIZED")


def craft_zip(entries):
    """A zip archive of (name, payload, method, flags, crc, size) entries, byte by byte: a
    test spoils a field that no writer would."""
    local, central = b"", b""
    for name, payload, method, flags, crc, size in entries:
        name = name.encode()
        extra = b""
        if size >= 0xFFFFFFFF:  # both sizes in a zip64 field
            extra = struct.pack("<HHQQ", 1, 16, size, len(payload))
        sizes = (0xFFFFFFFF, 0xFFFFFFFF) if extra else (len(payload), size)
        fields = struct.pack("<HHHHHIII", 45 if extra else 20, flags, method, 0, 0, crc, *sizes)
        central += (b"PK\x01\x02" + struct.pack("<H", 45) + fields +
                    struct.pack("<HHHHHII", len(name), len(extra), 0, 0, 0, 0, len(local)) +
                    name + extra)
        local += (b"PK\x03\x04" + fields + struct.pack("<HH", len(name), len(extra)) + name +
                  extra + payload)
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(entries), len(entries),
                      len(central), len(local), 0)
    return local + central + end


def stored(name, data, **spoil):
    entry = dict(name=name, payload=data, method=0, flags=0, crc=zlib.crc32(data),
                 size=len(data))
    entry.update(spoil)
    return tuple(entry.values())


def deflated(name, data, **spoil):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    entry = dict(name=name, payload=packer.compress(data) + packer.flush(), method=8, flags=0,
                 crc=zlib.crc32(data), size=len(data))
    entry.update(spoil)
    return tuple(entry.values())


def as_nobody():
    """Drops root's privileges, under which permissions are not checked."""
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


def zelfs(*args, env=None, stdout=subprocess.PIPE, unprivileged=False):
    return subprocess.run([*RUN_ZELFS, *args], stdout=stdout, stderr=subprocess.PIPE, timeout=60,
                          env=env, preexec_fn=as_nobody if unprivileged else None)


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

    def test_split_archive_names_its_missing_parts(self):
        """A split archive (zip -s) with a part missing: its other entries read; one that
        is not found is said to be missing or in a missing part, which is named."""
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "big.bin"), "wb") as out:
                out.write(os.urandom(200000))
            with open(os.path.join(scratch, "small.txt"), "wb") as out:
                out.write(b"small\n")
            subprocess.run(["zip", "-q", "-s", "64k", "split.zip", "big.bin", "small.txt"],
                           cwd=scratch, check=True)
            split = os.path.join(scratch, "split.zip")
            os.remove(os.path.join(scratch, "split.z02"))
            run = zelfs("cat", split, "small.txt")
            self.assertEqual((run.returncode, run.stdout), (OK, b"small\n"), run.stderr)
            run = zelfs("cat", split, "big.bin")
            self.assertEqual(run.returncode, NO_NAME, run.stderr)
            self.assertIn("in a missing part of the split archive (missing: '%s')" %
                          os.path.join(scratch, "split.z02"), run.stderr.decode())
            # Numbered volumes with one missing between others do not open.
            whole = open(ARCHIVE, "rb").read()
            for number in (1, 3):
                with open(os.path.join(scratch, "cut.zip.%03d" % number), "wb") as out:
                    out.write(whole[(number - 1) * len(whole) // 3 : number * len(whole) // 3])
            run = zelfs("stat", os.path.join(scratch, "cut.zip.001"), "hello.txt")
            self.assertEqual(run.returncode, NO_FILE_SYSTEM, run.stderr)
            self.assertIn("a part of the split archive is missing ('%s')" %
                          os.path.join(scratch, "cut.zip.002"), run.stderr.decode())

    def test_stat_tells_what_a_name_is_and_opens_nothing(self):
        # The same file in a Quake PAK: a 64-byte directory record after the bytes.
        hello = on_disk("hello.txt")
        pak = os.path.join(_scratch, "assets.pak")
        with open(pak, "wb") as out:
            out.write(b"PACK" + struct.pack("<II", 12 + len(hello), 64) + hello +
                      b"hello.txt".ljust(56, b"\0") + struct.pack("<II", 12, len(hello)))
        for fs, kind in ((FOLDER, "directory"), (ARCHIVE, "zip archive"),
                         (pak, "Quake PAK archive")):
            with self.subTest(fs=fs):
                run = zelfs("stat", fs, "hello.txt")
                self.assertEqual(run.returncode, OK, run.stderr)
                lines = run.stdout.decode().splitlines()
                self.assertEqual(lines[:4], [
                    f"file system: {fs} ({kind})",
                    "name:        hello.txt",
                    "type:        file",
                    f"size:        {len(on_disk('hello.txt'))} bytes",
                ])
                self.assertRegex(lines[4], r"^modified:    (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC|"
                                           r"not recorded)$")
                run = zelfs("stat", fs, "levels" if fs != pak else "")
                self.assertIn("type:        folder", run.stdout.decode())

    def test_ls_lists_sorted_names_alike_and_layers(self):
        expected = ["hello.txt", "levels/", "textes fran\u00e7ais/", "levels/level-1.dat",
                    "levels/world-1/", "levels/world-1/map.txt",
                    "textes fran\u00e7ais/cr\u00e8me br\u00fbl\u00e9e.txt"]
        for fs in BOTH:
            with self.subTest(fs=fs):
                run = zelfs("ls", "-R", fs)
                self.assertEqual(run.returncode, OK, run.stderr)
                self.assertEqual(run.stdout.decode().splitlines(), expected)
                run = zelfs("ls", "-l", fs, "levels")
                self.assertRegex(run.stdout.decode().splitlines()[0],
                                 r"^-  +273  .* UTC  level-1\.dat$")
                run = zelfs("ls", fs, "hello.txt")
                self.assertEqual(run.returncode, NO_NAME)
                self.assertRegex(run.stderr.decode(), "cannot list 'hello.txt' in .*: not a folder")
        with tempfile.TemporaryDirectory() as patch:
            with open(os.path.join(patch, "hello.txt"), "wb") as out:
                out.write(b"patched\n")
            with open(os.path.join(patch, "new.txt"), "wb") as out:
                out.write(b"new\n")
            run = zelfs("cat", "--over", patch, ARCHIVE, "hello.txt", "levels/level-1.dat")
            self.assertEqual(run.stdout, b"patched\n" + on_disk("levels/level-1.dat"))
            run = zelfs("ls", "--over", patch, ARCHIVE)
            self.assertEqual(run.stdout.decode().splitlines(),
                             ["hello.txt", "levels/", "new.txt", "textes fran\u00e7ais/"])
            run = zelfs("cat", "--over", os.path.join(patch, "missing.zip"), ARCHIVE, "hello.txt")
            self.assertEqual(run.returncode, NO_FILE_SYSTEM)
            self.assertRegex(run.stderr.decode(), "cannot open '.*missing.zip'")

    def test_cp_copies_as_cp_does(self):
        """An existing folder as DEST copies into it; any other DEST is the new file's path,
        its missing folders made; DEST DEST_NAME is a folder (made) and a name in it."""
        level = "levels/level-1.dat"
        for fs in BOTH:
            with self.subTest(fs=fs), tempfile.TemporaryDirectory() as scratch:
                def copied(*parts):
                    with open(os.path.join(scratch, *parts), "rb") as copy:
                        return copy.read()
                os.mkdir(os.path.join(scratch, "in"))
                with open(os.path.join(scratch, "old.bin"), "wb") as old:
                    old.write(b"replaced")
                for dest, expected in ((os.path.join(scratch, "in"), ("in", "level-1.dat")),
                                       (os.path.join(scratch, "new.bin"), ("new.bin",)),
                                       (os.path.join(scratch, "old.bin"), ("old.bin",)),
                                       (os.path.join(scratch, "a", "b", "c.bin"),
                                        ("a", "b", "c.bin")),
                                       (os.path.join(scratch, "slash") + "/",
                                        ("slash", "level-1.dat"))):
                    with self.subTest(dest=dest):
                        run = zelfs("cp", fs, level, dest)
                        self.assertEqual(run.returncode, OK, run.stderr)
                        self.assertEqual(run.stderr, b"")  # no progress bar off a terminal
                        self.assertEqual(copied(*expected), on_disk(level))
                self.assertTrue(os.path.isfile(os.path.join(scratch, "new.bin")))  # no folder
                run = zelfs("cp", fs, NON_ASCII, scratch, "deep/er/cr\u00e8me.txt")
                self.assertEqual(run.returncode, OK, run.stderr)
                self.assertEqual(copied("deep", "er", "cr\u00e8me.txt"), on_disk(NON_ASCII))
                self.assertEqual(sorted(os.listdir(scratch)),
                                 ["a", "deep", "in", "new.bin", "old.bin", "slash"])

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

    def test_demo_compares_any_folder_with_any_archive(self):
        with tempfile.TemporaryDirectory() as scratch:
            folder = os.path.join(scratch, "tree")
            os.makedirs(os.path.join(folder, "sub"))
            for name, data in (("a.txt", b"same"), ("sub/b.txt", b"folder's"), ("c.txt", b"")):
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(data)
            archive = os.path.join(scratch, "tree.zip")
            with open(archive, "wb") as out:
                out.write(craft_zip([stored("a.txt", b"same"), stored("sub/b.txt", b"archive's"),
                                     stored("bad", b"x", crc=0)]))
            run = zelfs("demo", folder, archive, env=dict(os.environ, TMPDIR=scratch))
            self.assertEqual(run.returncode, FAILED, run.stderr)
            lines = run.stdout.decode().splitlines()
            verdicts = {line.split()[0]: line.split(None, 3)[3] for line in lines
                        if line.startswith("  ") and line.split()[0] in ("a.txt", "c.txt",
                                                                         "sub/b.txt")}
            self.assertEqual(verdicts, {"a.txt": "same bytes",
                                        "c.txt": "ARCHIVE: no such entry",
                                        "sub/b.txt": "DIFFERENT"})
            self.assertIn("1 of 3 files read the same", run.stdout.decode())
            self.assertEqual(sorted(os.listdir(scratch)), ["tree", "tree.zip"])

    def test_names_beginning_with_a_dash(self):
        with open(os.path.join(FOLDER, "-dash.txt"), "wb") as dashed:
            dashed.write(b"dashed")
        try:
            run = zelfs("cat", FOLDER, "--", "-dash.txt")
            self.assertEqual((run.returncode, run.stdout), (OK, b"dashed"), run.stderr)
            run = zelfs("cat", FOLDER, "-dash.txt")
            self.assertEqual(run.returncode, USAGE)
            self.assertEqual(run.stderr.decode(), "zelfs: NAME is required (a NAME that begins "
                             f"with '-' follows '--': zelfs cat {FOLDER} -- -dash.txt)\n")
        finally:
            os.remove(os.path.join(FOLDER, "-dash.txt"))

    def test_a_closed_pipe_ends_it_as_it_ends_cat(self):
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "large.bin"), "wb") as large:
                large.write(bytes(4 << 20))  # more than any pipe holds
            run = subprocess.Popen([*RUN_ZELFS, "cat", scratch, "large.bin"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(run.stdout.read(1), b"\0")
            run.stdout.close()
            self.assertEqual(run.wait(timeout=60), -signal.SIGPIPE, run.stderr.read())
            run.stderr.close()

    def test_help_and_version(self):
        run = zelfs("--help")
        self.assertEqual(run.returncode, OK)
        self.assertIn(b"Exit status:", run.stdout)
        self.assertIn(b"6  NAME is in FS but cannot be read whole", run.stdout)
        self.assertEqual(zelfs("help").stdout, run.stdout)
        self.assertEqual(zelfs("help", "cp").stdout, zelfs("cp", "--help").stdout)
        self.assertRegex(zelfs("--version").stdout.decode(),
                         r"^zelfs \(zelFSBase\) \d+\.\d+\.\d+\n$")


class Failures(unittest.TestCase):
    def assertFails(self, args, status, message, unprivileged=False):
        run = zelfs(*args, unprivileged=unprivileged)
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
                                 "cannot open '/no/such/place': No such file or directory$")
        self.assertFails(("cat", os.path.join(FOLDER, "hello.txt"), "x"), NO_FILE_SYSTEM,
                         "cannot open .*hello.txt': not a directory or a readable archive$")

    def test_entries_that_cannot_be_read_say_why(self):
        data = b"some bytes of an entry " * 40
        with tempfile.TemporaryDirectory() as scratch:
            archive = os.path.join(scratch, "a.zip")
            with open(archive, "wb") as out:
                out.write(craft_zip([
                    stored("good", data),
                    stored("bad-crc", data, crc=zlib.crc32(data) ^ 1),
                    deflated("cut", data, size=len(data) + 1),
                    stored("wavpack", data, method=97),
                    stored("secret", data, flags=1),
                    stored("huge", data, size=5 << 30),
                ]))
            rows = [
                ("absent", NO_NAME, "no such entry"),
                ("bad-crc", UNREADABLE, DAMAGED),
                ("cut", UNREADABLE, DAMAGED),
                ("wavpack", UNREADABLE, "compression method not supported, or encrypted"),
                ("secret", UNREADABLE, "compression method not supported, or encrypted"),
                ("huge", UNREADABLE, "the entry is 4 GiB or larger"),
            ]
            for name, status, why in rows:
                with self.subTest(name=name):
                    self.assertFails(("cat", archive, name), status,
                                     f"cannot open '{name}' in '.*a.zip': {why}$")
            self.assertEqual(zelfs("cat", archive, "good").stdout, data)

    def test_a_damaged_directory_is_not_a_missing_name(self):
        archive = craft_zip([stored("first", b"1"), stored("second", b"2")])
        second = archive.index(b"PK\x01\x02", archive.index(b"PK\x01\x02") + 1)
        with tempfile.TemporaryDirectory() as scratch:
            spoiled = os.path.join(scratch, "a.zip")
            with open(spoiled, "wb") as out:
                out.write(archive[:second + 2] + b"\x09" + archive[second + 3:])
            self.assertEqual(zelfs("cat", spoiled, "first").stdout, b"1")
            for name in ("second", "absent"):
                with self.subTest(name=name):
                    self.assertFails(("cat", spoiled, name), UNREADABLE,
                                     f"cannot open '{name}' in '.*a.zip': {DAMAGED}$")

    @unittest.skipUnless(PLAIN, "the address space of an emulated or sanitized tool")
    def test_an_entry_too_large_for_memory(self):
        zeros = zlib.compressobj(9, zlib.DEFLATED, -15)
        block = bytes(1 << 20)
        payload = b"".join(zeros.compress(block) for _ in range(1024)) + zeros.flush()
        crc = 0
        for _ in range(1024):
            crc = zlib.crc32(block, crc)
        with tempfile.TemporaryDirectory() as scratch:
            archive = os.path.join(scratch, "bomb.zip")
            with open(archive, "wb") as out:
                out.write(craft_zip([("zeros", payload, 8, 0, crc, 1 << 30)]))
            limit = 512 << 20
            run = subprocess.run([*RUN_ZELFS, "cat", archive, "zeros"], capture_output=True,
                                 timeout=60, preexec_fn=lambda: resource.setrlimit(
                                     resource.RLIMIT_AS, (limit, limit)))
            self.assertEqual(run.returncode, UNREADABLE, run.stderr)
            self.assertEqual(run.stderr.decode(), "zelfs: cannot open 'zeros' in "
                             f"'{archive}': not enough memory for the whole entry\n")

    def test_missing_name(self):
        for fs in BOTH:
            for verb in ("cat", "sum", "stat"):
                with self.subTest(fs=fs, verb=verb):
                    self.assertFails((verb, fs, "no/such.txt"), NO_NAME,
                                     "cannot (open|stat) 'no/such.txt' in")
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
            os.chmod(scratch, 0o755)  # for the unprivileged run below
            locked = os.path.join(scratch, "locked")
            os.mkdir(locked, 0o555)
            cases = [
                (("cp", ARCHIVE, "hello.txt", os.path.join(a_file, "x")),
                 "cannot create '.*file/x': '.*file' is not a directory$"),
                (("cp", ARCHIVE, "hello.txt", scratch, "taken"),
                 "cannot create '.*taken': is a directory$"),
                (("cp", ARCHIVE, "hello.txt", os.path.join(locked, "x")),
                 "cannot create '.*locked/x': Permission denied$"),
            ]
            for args, message in cases:
                with self.subTest(args=args):
                    self.assertFails(args, WRITE_FAILED, message, unprivileged=True)
            self.assertEqual(sorted(os.listdir(scratch)), ["file", "locked", "taken"])
            self.assertFails(("mkdir", os.path.join(locked, "x")), WRITE_FAILED,
                             "cannot create directory '.*locked/x': Permission denied$",
                             unprivileged=True)

    def test_a_folder_is_not_a_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            for args in (("cat", FOLDER, "levels"), ("sum", FOLDER, "levels"),
                         ("cp", FOLDER, "levels", scratch)):
                with self.subTest(args=args):
                    self.assertFails(args, NO_NAME, "cannot open 'levels' in .*: is a directory$")
            self.assertEqual(os.listdir(scratch), [])  # nothing made

    def test_reading_never_makes_folders(self):
        with tempfile.TemporaryDirectory() as scratch:
            for args in (("cat", FOLDER, "no/such/deep/file.txt"),
                         ("sum", FOLDER, "no/such/deep/file.txt"),
                         ("cp", FOLDER, "no/such/deep/file.txt", scratch)):
                with self.subTest(args=args):
                    self.assertFails(args, NO_NAME, "cannot open .* no such file$")
            self.assertFails(("stat", FOLDER, "no/such/deep/file.txt"), NO_NAME,
                             "cannot stat .* no such file or folder$")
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
        with tempfile.TemporaryDirectory() as scratch, open("/dev/full", "wb") as full:
            with open(os.path.join(scratch, "large.bin"), "wb") as large:
                large.write(bytes(1 << 20))  # more than the output's buffer
            for args in (("cat", ARCHIVE, "hello.txt"), ("cat", scratch, "large.bin"),
                         ("sum", ARCHIVE, "hello.txt"), ("stat", ARCHIVE, "hello.txt"),
                         ("demo",), ("--help",), ("--version",)):
                with self.subTest(args=args), tempfile.TemporaryDirectory() as temp:
                    run = zelfs(*args, stdout=full, env=dict(os.environ, TMPDIR=temp))
                    self.assertEqual(run.returncode, WRITE_FAILED, run.stderr)
                    self.assertEqual(run.stderr, b"zelfs: cannot write to standard output: "
                                     b"No space left on device\n")
                    self.assertEqual(os.listdir(temp), [])

    def test_control_characters_in_names_are_escaped(self):
        self.assertFails(("cat", ARCHIVE, "bell\a\x1b[31mred\nline\x01\\"), NO_NAME,
                         r"cannot open 'bell\\a\\e\[31mred\\nline\\x01\\\\' in")

    def test_mkdir_says_why_it_made_nothing(self):
        with tempfile.TemporaryDirectory() as scratch:
            self.assertFails(("mkdir", scratch), WRITE_FAILED, ".*: it exists$")
            self.assertFails(("mkdir", os.path.join(scratch, "a", "b")), WRITE_FAILED,
                             ".*: its parent folder is missing$")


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

    def test_an_archive_is_not_overwritten_by_its_own_entry(self):
        with tempfile.TemporaryDirectory() as scratch:
            archive = os.path.join(scratch, "a.zip")
            shutil.copy(ARCHIVE, archive)
            run = zelfs("cp", archive, "hello.txt", archive)
            self.assertEqual(run.returncode, USAGE, run.stderr)
            self.assertRegex(run.stderr.decode(), "^zelfs: .* is the archive .* itself")
            with open(archive, "rb") as copy, open(ARCHIVE, "rb") as original:
                self.assertEqual(copy.read(), original.read())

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
