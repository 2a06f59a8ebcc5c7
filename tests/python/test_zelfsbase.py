"""The Python package (python/zelfsbase) with the consumers a host uses: Pillow, json, csv and
the lines of a text file read the same from a folder and from an archive of it; failures
are the OSError subclasses of the library's reasons; and pip installs the package offline.

Run with pytest; ZELFS_LIBRARY names the built library.
"""
import csv
import errno
import io
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import zipfile

import pytest
from PIL import Image

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))
import zelfsbase  # noqa: E402

CONFIG = {"name": "level one", "size": [64, 48], "enemies": 12}
ROWS = [["name", "x", "y"], ["door", "3", "4"], ["key, golden", "10", "2"]]
LINES = ["first line\n", "second line\n", "sp\u00e9cial: cr\u00e8me br\u00fbl\u00e9e\n", "last"]


def picture():
    image = Image.new("RGB", (16, 8))
    image.putdata([(x * 16, y * 32, (x + y) * 8) for y in range(8) for x in range(16)])
    return image


@pytest.fixture(scope="module")
def roots(tmp_path_factory):
    """The same files in a folder and in a zip archive of it."""
    base = tmp_path_factory.mktemp("files")
    png = io.BytesIO()
    picture().save(png, "PNG")
    files = {
        "images/picture.png": png.getvalue(),
        "data/config.json": json.dumps(CONFIG).encode(),
        "data/table.csv": "".join(",".join('"%s"' % c if "," in c else c for c in row) + "\r\n"
                                  for row in ROWS).encode(),
        "text/lines.txt": "".join(LINES).encode(),
    }
    folder = base / "folder"
    with zipfile.ZipFile(base / "files.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / name).write_bytes(data)
            archive.writestr(name, data)
    return {"folder": folder, "archive": base / "files.zip", "files": files}


@pytest.fixture(params=["folder", "archive"])
def fs(request, roots):
    with zelfsbase.open_fs(roots[request.param]) as opened:
        yield opened


def test_real_consumers_read_the_same_from_both(fs):
    image = Image.open(fs.open("images/picture.png"))
    assert list(image.convert("RGB").getdata()) == list(picture().getdata())
    with fs.open("data/config.json", "r") as config:
        assert json.load(config) == CONFIG
    with fs.open("data/table.csv", "r", newline="") as table:
        assert list(csv.reader(table)) == ROWS
    with fs.open("text/lines.txt", "r") as text:
        assert list(text) == LINES


def test_binary_files_are_standard_and_seekable(fs, roots):
    data = roots["files"]["text/lines.txt"]
    with fs.open("text/lines.txt") as binary:
        assert isinstance(binary, io.BufferedReader)
        assert isinstance(binary.raw, io.RawIOBase)
        assert binary.read(5) == data[:5]
        with pytest.raises(OSError):
            binary.seek(-100, io.SEEK_CUR)  # refused: the position stays, from every store
        assert binary.tell() == 5
        assert binary.seek(-4, io.SEEK_END) == len(data) - 4
        assert binary.read() == b"last"
        assert binary.tell() == len(data)
        binary.seek(0)
        assert binary.read() == data
    with fs.open("text/lines.txt", buffering=0) as raw:
        buffer = bytearray(len(data) + 10)
        assert raw.readinto(buffer) == len(data)
        assert bytes(buffer[: len(data)]) == data


def test_failures_are_the_library_reasons(fs, roots):
    with pytest.raises(FileNotFoundError):
        fs.open("data/missing.json")
    with pytest.raises(IsADirectoryError):
        fs.open("data")
    with pytest.raises(ValueError):
        fs.open("data/config.json", "rz")
    with pytest.raises(FileNotFoundError):
        zelfsbase.open_fs(roots["folder"] / "no such folder")
    with pytest.raises(NotADirectoryError):
        zelfsbase.open_fs(roots["folder"] / "data" / "config.json")


def test_writes_in_a_folder_and_not_in_an_archive(roots, tmp_path):
    with zelfsbase.open_fs(tmp_path) as folder:
        with folder.open("made/notes.txt", "w") as notes:
            notes.write("written through zelFSBase\n")
        with folder.open("made/notes.txt", "a") as notes:
            notes.write("and appended\n")
        with folder.open("made/notes.txt", "r") as notes:
            assert notes.read() == "written through zelFSBase\nand appended\n"
    zelfsbase.create_directory(tmp_path / "new")
    with pytest.raises(FileExistsError):
        zelfsbase.create_directory(tmp_path / "new")
    with zelfsbase.open_fs(roots["archive"]) as archive:
        with archive.open("text/lines.txt", "r+b", buffering=0) as entry:
            with pytest.raises(OSError) as failure:
                entry.write(b"x")
            assert failure.value.errno == errno.EBADF


def test_files_outlive_their_file_system(roots):
    with zelfsbase.open_fs(roots["archive"]) as archive:
        kept = archive.open("data/config.json", "r")
    assert archive.closed
    assert json.load(kept) == CONFIG
    kept.close()


def test_the_example_prints_numbered_lines(roots):
    example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python",
                           "read_lines.py")
    env = dict(os.environ, PYTHONPATH=os.path.join(os.path.dirname(__file__), "..", "..",
                                                   "python"))
    run = subprocess.run([sys.executable, example, str(roots["archive"]), "text/lines.txt"],
                         capture_output=True, text=True, env=env, check=True)
    assert run.stdout == "".join("%4d  %s\n" % (n, line.rstrip("\n"))
                                 for n, line in enumerate(LINES, 1))
    run = subprocess.run([sys.executable, example, str(roots["archive"]), "missing.txt"],
                         capture_output=True, text=True, env=env)
    assert run.returncode == 1 and "No such file" in run.stderr


def test_the_version_is_the_projects():
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(root, "CMakeLists.txt")) as cmake:
        project = re.search(r"project\(zelFSBase VERSION (\S+)", cmake.read()).group(1)
    with open(os.path.join(root, "python", "pyproject.toml")) as pyproject:
        packaged = re.search(r'^version = "(.*)"', pyproject.read(), re.M).group(1)
    assert zelfsbase.__version__ == packaged == project


def test_pip_installs_it_offline(tmp_path):
    """pip installs the package from its folder with no network and no build isolation
    (setuptools and wheel from the system), into a virtual environment that sees them."""
    env = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(env)],
                   check=True)
    python = env / ("Scripts" if sys.platform == "win32" else "bin") / "python"
    # A copy: building writes beside the sources.
    source = tmp_path / "source"
    shutil.copytree(os.path.join(os.path.dirname(__file__), "..", "..", "python"), source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    subprocess.run([str(python), "-m", "pip", "install", "--quiet", "--no-index",
                    "--disable-pip-version-check",
                    "--no-build-isolation", "--no-cache-dir", str(source)], check=True,
                   cwd=tmp_path)
    (tmp_path / "hello.txt").write_text("hello from the installed package\n")
    run = subprocess.run(
        [str(python), "-c", "import sys, zelfsbase; print(zelfsbase.__file__); "
         "print(zelfsbase.open_fs(sys.argv[1]).open('hello.txt', 'r').read(), end='')",
         str(tmp_path)],
        check=True, capture_output=True, text=True, cwd=tmp_path)
    installed, line = run.stdout.splitlines()
    assert installed.startswith(str(env))
    assert line == "hello from the installed package"


def test_listing_and_stat_as_os_gives_them(fs, roots):
    assert fs.listdir() == ["data", "images", "text"]
    assert fs.listdir("data") == ["config.json", "table.csv"]
    entries = fs.scandir("data")
    assert [entry.path for entry in entries] == ["data/config.json", "data/table.csv"]
    assert all(entry.is_file() and not entry.is_dir() for entry in entries)
    assert entries[0].stat().st_size == len(roots["files"]["data/config.json"])
    info = fs.stat("images/picture.png")
    assert stat.S_ISREG(info.st_mode) and info.st_size == len(roots["files"]["images/picture.png"])
    assert stat.S_ISDIR(fs.stat("images").st_mode)
    assert fs.exists("text/lines.txt") and not fs.exists("text/missing.txt")
    assert fs.isdir("text") and not fs.isdir("text/lines.txt")
    assert fs.isfile("text/lines.txt") and not fs.isfile("text")
    with pytest.raises(FileNotFoundError):
        fs.stat("missing")
    with pytest.raises(NotADirectoryError):
        fs.listdir("text/lines.txt")
    walked = {folder: (folders, files) for folder, folders, files in fs.walk()}
    assert walked[""] == (["data", "images", "text"], [])
    assert walked["images"] == ([], ["picture.png"])
    assert sorted(walked) == ["", "data", "images", "text"]


def test_layers_lay_a_patch_over_the_base(roots, tmp_path):
    patch = tmp_path / "patch"
    (patch / "text").mkdir(parents=True)
    (patch / "text" / "lines.txt").write_bytes(b"patched\n")
    (patch / "text" / "new.txt").write_bytes(b"new\n")
    with zelfsbase.open_layers([patch, roots["archive"]]) as game:
        with game.open("text/lines.txt") as lines:
            assert lines.read() == b"patched\n"
        with game.open("data/config.json", "r") as config:
            assert json.load(config) == CONFIG
        assert game.listdir("text") == ["lines.txt", "new.txt"]
        with game.open("saves/one.sav", "wb") as save:
            save.write(b"saved")
    assert (patch / "saves" / "one.sav").read_bytes() == b"saved"
    with pytest.raises(FileNotFoundError):
        zelfsbase.open_layers([patch, tmp_path / "missing.zip"])
