#!/usr/bin/env python3
"""Runs the zip conformance corpus's check.py against a library built for another platform:
corpus_host (built for that platform, started under its emulator) serves the library's
functions over a pipe, and check.py drives it as if it had loaded the library itself.

usage: remote_check.py CORPUS_DIR HOST [EMULATOR...] -- [check.py options]
e.g.   remote_check.py ../shared/corpus build-win64/bin/corpus_host.exe wine64 -- --skip-slow
"""
import ctypes
import subprocess
import sys


class RemoteLibrary:
    """The library's functions as check.py calls them, each a request to corpus_host."""

    def __init__(self, command):
        self.host = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask(self, *words):
        self.host.stdin.write((" ".join(str(w) for w in words) + "\n").encode())
        self.host.stdin.flush()
        answer = self.host.stdout.readline()
        if not answer:
            sys.exit("remote_check.py: corpus_host ended (crashed?) on: %s" % " ".join(map(str, words)))
        return int(answer)

    def zelFSOpen(self, path):
        return self.ask("open", path.hex()) or None

    def zelFSCreateFile(self, fs, name, mode):
        return self.ask("create", fs, name.hex(), mode) or None

    def zelFSReadFile(self, file, pointer, count):
        got = self.ask("read", file, count)
        if got > 0:
            data = self.host.stdout.read(got)
            ctypes.memmove(pointer, data, got)
        return got

    def zelFSCloseFile(self, file):
        return self.ask("closefile", file)

    def zelFSClose(self, fs):
        return self.ask("close", fs)


def main():
    split = sys.argv.index("--") if "--" in sys.argv else len(sys.argv)
    corpus, host, emulator = sys.argv[1], sys.argv[2], sys.argv[3:split]
    sys.path.insert(0, corpus)
    import check
    remote = RemoteLibrary(emulator + [host])
    check.load = lambda path: remote
    sys.argv = [check.__file__, "corpus_host"] + sys.argv[split + 1:]
    status = check.main()
    remote.host.stdin.close()
    remote.host.wait()
    return status


if __name__ == "__main__":
    sys.exit(main())
