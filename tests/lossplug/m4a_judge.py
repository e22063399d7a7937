#!/usr/bin/python3
"""The shared judge's facts of a ".m4a" (tests/common/mutagen_judge.py) in the lines the
lossless tests first used, kept for scripts that call this path:

  brands <major> <minor> <compatible...>   iods_audio_level <n>   mdhd_timescale <n>
  entries <n>   entry <hex>   item <code> <flags> <hex>   freeform <mean> <name> <flags> <hex>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import mutagen_judge  # noqa: E402

NAMES = {"stsd_entries": "entries", "stsd_entry": "entry"}

for fact, fields in mutagen_judge.mp4_facts(sys.argv[1]):
    if fact == "ftyp":
        print("brands", repr(fields[0]), fields[1], " ".join(repr(b) for b in fields[2]))
    elif fact == "item" and fields[0] == "----":
        mean, name = fields[3].split(":", 2)[1:]
        print("freeform", mean, name, fields[1], fields[2])
    elif fact == "item":
        print("item", fields[0], fields[1], fields[2])
    elif fact in ("iods_audio_level", "mdhd_timescale", "stsd_entries", "stsd_entry"):
        print(NAMES.get(fact, fact), fields[0])
