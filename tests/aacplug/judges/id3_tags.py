#!/usr/bin/python3
"""The shared judge's ID3 facts of a ".aac" file (tests/common/mutagen_judge.py) in the
lines the AAC tests first used, kept for scripts that call this path: name<TAB>value
(size, v2_at_start, v2_size, v2:<frame id>, v1_at_end, v1_title)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import mutagen_judge  # noqa: E402



def key(kind, fields):
    """mutagen's key of a frame: its id, with the description (and language) of the frames
    that may repeat."""
    if kind in ("COMM", "USLT"):
        return "%s:%s:%s" % (kind, fields["desc"], fields["lang"])
    if kind == "POPM":
        return "POPM:" + fields["email"]
    if "desc" in fields:
        return "%s:%s" % (kind, fields["desc"])
    return kind


facts = {}
frames = []
v1_title = None
for fact, fields in mutagen_judge.id3_facts(sys.argv[1]):
    if fact == "id3v2_frame" and fields[2] is not None:
        frames.append((key(fields[0], fields[1]), fields[2]))
    elif fact == "id3v1_frame" and fields[0] == "TIT2":
        v1_title = fields[2]
    elif fact in ("size", "id3v2_size", "id3v1_present"):
        facts[fact] = fields[0]
print("size\t%s" % facts["size"])
print("v2_at_start\t%s" % (facts["id3v2_size"] > 0))
print("v2_size\t%s" % facts["id3v2_size"])
for frame, text in sorted(frames):
    print("v2:%s\t%s" % (frame, text))
print("v1_at_end\t%s" % facts["id3v1_present"])
print("v1_title\t%s" % v1_title)
