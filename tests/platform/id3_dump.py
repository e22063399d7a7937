#!/usr/bin/python3
"""Prints the ID3 tags of a file as mutagen reads them, one frame a line.

  id3_dump.py v2 FILE   the ID3v2 tag at the start of FILE
  id3_dump.py v1 FILE   the ID3v1 tag in the last 128 bytes of FILE

Lines are "ID<TAB>field<TAB>field...", with texts escaped as Python literals so
tabs, newlines and non-ASCII characters survive; lines are sorted.
"""
import hashlib
import sys

import mutagen.id3


def text(value):
    return ascii(str(value))


def frame_line(frame):
    kind = frame.FrameID
    encoding = getattr(frame, "encoding", None)
    enc = "enc=%d" % int(encoding) if encoding is not None else "enc=-"
    if kind == "COMM" or kind == "USLT":
        return [kind, enc, "lang=" + frame.lang, "desc=" + text(frame.desc), text(frame.text if kind == "USLT" else "\n".join(frame.text))]
    if kind == "WXXX":
        return [kind, enc, "desc=" + text(frame.desc), text(frame.url)]
    if kind.startswith("W"):
        return [kind, text(frame.url)]
    if kind == "POPM":
        return [kind, "email=" + text(frame.email), "rating=%d" % frame.rating, "count=%d" % getattr(frame, "count", 0)]
    if kind == "APIC":
        return [kind, enc, "mime=" + frame.mime, "type=%d" % int(frame.type), "desc=" + text(frame.desc),
                "size=%d" % len(frame.data), "sha1=" + hashlib.sha1(frame.data).hexdigest()]
    if kind == "TDRC":
        return [kind, enc, text(";".join(str(t) for t in frame.text))]
    if kind.startswith("T"):
        return [kind, enc, text("\n".join(str(t) for t in frame.text))]
    return [kind, "unexpected"]


def main():
    which, path = sys.argv[1], sys.argv[2]
    lines = []
    if which == "v2":
        # translate=False: the frames exactly as stored, no v2.3 to v2.4 upgrade.
        tag = mutagen.id3.ID3(path, translate=False)
        print("version\t2.%d" % tag.version[1])
        frames = tag.values()
    else:
        with open(path, "rb") as f:
            f.seek(-128, 2)
            data = f.read(128)
        frames = mutagen.id3.ParseID3v1(data)
        if frames is None:
            print("no ID3v1 tag")
            return 1
        frames = frames.values()
    for frame in frames:
        lines.append("\t".join(frame_line(frame)))
    for line in sorted(lines):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
