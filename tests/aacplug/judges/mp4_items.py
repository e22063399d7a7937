#!/usr/bin/python3
"""Prints the iTunes-style items of an MPEG-4 file, read by mutagen, one per line:

    order<TAB>item codes in 'ilst' order, blank-separated
    item<TAB>key<TAB>value as JSON
    raw<TAB>key<TAB>data of an item mutagen does not understand, as hex

Keys are mutagen's ("----:mean:name" for freeform items), with the byte 0xA9 written
as "(c)" so that the lines stay ASCII."""
import json
import sys

from mutagen.mp4 import MP4, Atoms, MP4Cover, MP4FreeForm


def plain(value):
    if isinstance(value, MP4Cover):
        return {"cover": bytes(value).hex(), "imageformat": value.imageformat}
    if isinstance(value, MP4FreeForm):
        return {"text": bytes(value).decode("utf-8"), "dataformat": value.dataformat}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, bytes):
        return value.hex()
    return value


def main(path):
    audio = MP4(path)
    with open(path, "rb") as f:
        atoms = Atoms(f)
        try:
            ilst = atoms.path(b"moov", b"udta", b"meta", b"ilst")[-1]
            order = [a.name.decode("latin-1") for a in ilst.children]
        except KeyError:
            order = []
    tags = audio.tags or {}
    items = {k: plain(v) for k, v in tags.items()}
    raw = {}
    failed = getattr(tags, "_failed_atoms", {}) if tags else {}
    for k, v in failed.items():
        raw[k] = [bytes(x).hex() for x in v]
    def name(key):
        return key.replace("\u00a9", "(c)")

    print("order\t" + " ".join(name(code) for code in order))
    for key in sorted(items):
        print("item\t%s\t%s" % (name(key), json.dumps(items[key], ensure_ascii=True)))
    for key in sorted(raw):
        print("raw\t%s\t%s" % (name(key), " ".join(raw[key])))


if __name__ == "__main__":
    main(sys.argv[1])
