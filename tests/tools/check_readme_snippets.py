#!/usr/bin/env python3
"""Checks that each snippet of the README is still the text of the program it was cut from:
a fenced block right after a line "<!-- snippet: PATH -->" must appear, whole lines and
exactly, in PATH (relative to the README's folder).

Usage: check_readme_snippets.py README
"""
import os
import re
import sys


def main(readme):
    root = os.path.dirname(os.path.abspath(readme))
    text = open(readme, encoding="utf-8").read()
    snippets = re.findall(r"<!-- snippet: (\S+) -->\n```[a-z]*\n(.*?)```\n", text, re.S)
    if not snippets:
        print("no snippets found in %s" % readme)
        return 1
    failed = 0
    for path, block in snippets:
        with open(os.path.join(root, path), encoding="utf-8") as source:
            program = source.read()
        if ("\n" + block) not in ("\n" + program):
            print("the README's snippet of %s is not the program's text:\n%s" % (path, block))
            failed += 1
    print("%d snippets, %d not the programs' text" % (len(snippets), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
