#!/usr/bin/python3
"""The shared judge's items of an MPEG-4 file (tests/common/mutagen_judge.py) in the lines
the AAC tests first used, kept for scripts that call this path:

    order<TAB>item codes in 'ilst' order, blank-separated
    item<TAB>key<TAB>value as JSON
    raw<TAB>key<TAB>data of an item mutagen does not understand, as hex

Keys are mutagen's ("----:mean:name" for freeform items), with the byte 0xA9 written
as "(c)" so that the lines stay ASCII."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import mutagen_judge  # noqa: E402


def name(key):
    return key.replace("\u00a9", "(c)")


facts = mutagen_judge.mp4_facts(sys.argv[1])
order = [fields[0] for fact, fields in facts if fact == "ilst_order"]
print("order\t" + " ".join(name(code) for code in (order[0] if order else [])))
items = {fields[3]: fields[4] for fact, fields in facts if fact == "item" and fields[4] is not None}
for key in sorted(items):
    print("item\t%s\t%s" % (name(key), json.dumps(items[key], ensure_ascii=True)))
for fact, fields in facts:
    if fact == "unread":
        print("raw\t%s\t%s" % (name(fields[0]), " ".join(fields[1])))
