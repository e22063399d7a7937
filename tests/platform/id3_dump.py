#!/usr/bin/python3
"""The shared judge's ID3 frames of a file (tests/common/mutagen_judge.py) in the lines the
platform tests first used, kept for scripts that call this path.

  id3_dump.py v2 FILE   the ID3v2 tag at the start of FILE
  id3_dump.py v1 FILE   the ID3v1 tag in the last 128 bytes of FILE

Lines are "ID<TAB>field<TAB>field...", with texts escaped as Python literals so
tabs, newlines and non-ASCII characters survive; lines are sorted.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import mutagen_judge  # noqa: E402

LITERAL = ("desc", "email")


def frame_line(kind, fields, text):
    parts = [kind]
    for name, value in fields.items():
        if name == "unexpected":
            parts.append("unexpected")
        else:
            parts.append("%s=%s" % (name, ascii(value) if name in LITERAL else value))
    if text is not None:
        parts.append(ascii(text))
    return "\t".join(parts)


def main():
    which, path = sys.argv[1], sys.argv[2]
    facts = mutagen_judge.id3_facts(path)
    present = dict(facts).get("id3v1_present" if which == "v1" else "id3v2_size")[0]
    if not present:
        print("no ID3%s tag" % which)
        return 1
    lines = []
    for fact, fields in facts:
        if fact == "id3v2_version" and which == "v2":
            print("version\t" + fields[0])
        elif fact == "id3%s_frame" % which:
            lines.append(frame_line(*fields))
    for line in sorted(lines):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
