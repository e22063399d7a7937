#!/usr/bin/python3
"""Reports the ID3 tags of a ".aac" file, read by mutagen.id3, one fact per line:
name<TAB>value (v2_at_start, v2_size, v2:<frame id>, v1_at_end, v1_title, size)."""
import sys

from mutagen.id3 import ID3, ID3NoHeaderError, ParseID3v1


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    report = {"size": len(data), "v2_at_start": data[:3] == b"ID3", "v2_size": 0,
              "v2_frames": {}, "v1_at_end": False, "v1_title": None}
    if report["v2_at_start"]:
        flags_size = data[6:10]
        body = 0
        for b in flags_size:
            body = (body << 7) | (b & 0x7F)
        report["v2_size"] = 10 + body
        try:
            tag = ID3(path)
            report["v2_frames"] = {k: str(v) for k, v in tag.items()}
        except ID3NoHeaderError:
            pass
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        report["v1_at_end"] = True
        frames = ParseID3v1(data[-128:])
        if frames and "TIT2" in frames:
            report["v1_title"] = str(frames["TIT2"])
    for key, value in report.items():
        if key == "v2_frames":
            for frame, text in sorted(value.items()):
                print("v2:%s\t%s" % (frame, text))
        else:
            print("%s\t%s" % (key, value))


if __name__ == "__main__":
    main(sys.argv[1])
