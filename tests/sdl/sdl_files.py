#!/usr/bin/env python3
"""Files for the SDL adapter's tests: a PNG and a WAV in FOLDER/folder, the same in
FOLDER/files.zip; FOLDER/damaged.zip, whose PNG's bytes no longer match its CRC-32 (the library refuses the
entry), and FOLDER/cut.zip, whose WAV and PNG are cut short in entries the library serves
whole (SDL must fail on them, not crash).

Usage: sdl_files.py FOLDER
"""
import math
import os
import struct
import sys
import wave
import zipfile
import zlib


def png(width, height):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(((x * 255) // width, (y * 255) // height, (x ^ y) & 255, 255 - x)
                                  [c] for x in range(width) for c in range(4))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def wav(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(8000)
        out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 5)))
                                 for i in range(4000)))


def main(folder):
    files = os.path.join(folder, "folder")
    os.makedirs(os.path.join(files, "images"), exist_ok=True)
    os.makedirs(os.path.join(files, "sounds"), exist_ok=True)
    picture = png(40, 24)
    with open(os.path.join(files, "images", "picture.png"), "wb") as out:
        out.write(picture)
    wav(os.path.join(files, "sounds", "beep.wav"))
    with open(os.path.join(files, "sounds", "beep.wav"), "rb") as sound:
        beep = sound.read()
    with zipfile.ZipFile(os.path.join(folder, "files.zip"), "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("images/picture.png", picture)
        out.writestr("sounds/beep.wav", beep)
    # The PNG stored, its last byte changed after the CRC-32 was written.
    damaged = os.path.join(folder, "damaged.zip")
    with zipfile.ZipFile(damaged, "w", zipfile.ZIP_STORED) as out:
        out.writestr("images/picture.png", picture)
    with open(damaged, "r+b") as out:
        data = out.read()
        at = data.index(picture) + len(picture) - 1
        out.seek(at)
        out.write(bytes([data[at] ^ 0xFF]))
    with zipfile.ZipFile(os.path.join(folder, "cut.zip"), "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("sounds/beep.wav", beep[:30])  # inside its header
        out.writestr("images/picture.png", picture[: len(picture) // 2])


if __name__ == "__main__":
    main(sys.argv[1])
