"""The shared judge's items of a file (tests/common/mutagen_judge.py) in the lines the
library's tests first used, kept for scripts that call this path: one line per item box,
"key|data flags|value". Run with Debian's own /usr/bin/python3."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import mutagen_judge  # noqa: E402

for fact, fields in mutagen_judge.mp4_facts(sys.argv[1]):
    if fact != "item":
        continue
    code, flags, _, key, value = fields
    if code == "----":
        code, value = key, [v["text"] for v in value]
    elif code == "covr":
        value = [v["cover"] for v in value]
    elif code in ("trkn", "disk"):
        value = [tuple(v) for v in value]
    print("%s|%d|%r" % (code, flags, value))
