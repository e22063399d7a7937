#!/usr/bin/python3
"""Reads a finished ".m4a" with mutagen's box parser and prints what the tests compare,
one fact per line:

  entry <hex>                  the first sample entry of the audio track's 'stsd'
  entries <n>                  the 'stsd' entry count
  mdhd_timescale <n>           the media time scale
  brands <major> <minor> <compatible...>
  iods_audio_level <n>
  item <code> <flags> <hex>    each 'ilst' child in order, with its data box's flags
  freeform <mean> <name> <flags> <hex>
"""
import struct
import sys

from mutagen.mp4 import MP4
from mutagen.mp4._atom import Atoms


def payload(fileobj, atom):
    ok, data = atom.read(fileobj)
    if not ok:
        raise SystemExit("short box " + atom.name.decode("latin-1"))
    return data


def child_boxes(data):
    """The boxes inside a box's payload; strict: sizes must tile the payload."""
    pos = 0
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > len(data):
            raise SystemExit("bad child box size")
        yield kind, data[pos + 8:pos + size]
        pos += size


def main(path):
    MP4(path)  # refuses files mutagen cannot read as MPEG-4
    with open(path, "rb") as f:
        atoms = Atoms(f)
        ftyp = payload(f, atoms.path(b"ftyp")[-1])
        compatible = [ftyp[i:i + 4].decode("latin-1") for i in range(8, len(ftyp), 4)]
        print("brands", repr(ftyp[0:4].decode("latin-1")), struct.unpack(">I", ftyp[4:8])[0],
              " ".join(repr(b) for b in compatible))

        iods = payload(f, atoms.path(b"moov", b"iods")[-1])
        # version/flags, then the initial object descriptor (tag 0x10, size, id+flags,
        # OD level, scene level, audio level, ...); the size may be 1 to 4 bytes.
        pos = 5
        while iods[pos] & 0x80:
            pos += 1
        pos += 1
        print("iods_audio_level", iods[pos + 4])

        mdhd = payload(f, atoms.path(b"moov", b"trak", b"mdia", b"mdhd")[-1])
        if mdhd[0] == 1:
            print("mdhd_timescale", struct.unpack(">I", mdhd[20:24])[0])
        else:
            print("mdhd_timescale", struct.unpack(">I", mdhd[12:16])[0])

        stsd = payload(f, atoms.path(b"moov", b"trak", b"mdia", b"minf", b"stbl", b"stsd")[-1])
        print("entries", struct.unpack(">I", stsd[4:8])[0])
        size = struct.unpack(">I", stsd[8:12])[0]
        print("entry", stsd[8:8 + size].hex())

        try:
            ilst = atoms.path(b"moov", b"udta", b"meta", b"ilst")[-1]
        except KeyError:
            return
        for item in ilst.children or []:
            data = payload(f, item)
            boxes = list(child_boxes(data))
            if item.name == b"----":
                fields = dict((k, v) for k, v in boxes)
                mean = fields[b"mean"][4:].decode("utf-8")
                name = fields[b"name"][4:].decode("utf-8")
                value = fields[b"data"]
                flags = struct.unpack(">I", value[0:4])[0] & 0xFFFFFF
                print("freeform", mean, name, flags, value[8:].hex())
                continue
            kind, value = boxes[0]
            if kind != b"data" or len(boxes) != 1:
                raise SystemExit("item without its one data box")
            flags = struct.unpack(">I", value[0:4])[0] & 0xFFFFFF
            print("item", item.name.decode("latin-1"), flags, value[8:].hex())


if __name__ == "__main__":
    main(sys.argv[1])
