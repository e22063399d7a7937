#!/usr/bin/python3
"""The tests' outside judge: what mutagen reads in a file, one fact per line.

    mutagen_judge.py mp4 FILE   an MPEG-4 file: its brands, track facts and 'ilst' items
    mutagen_judge.py mp4-digest FILE   the same, with byte strings of more than 1024 bytes
                                (a cover of megabytes) as {"size": n, "sha1": hex} instead
    mutagen_judge.py id3 FILE   the ID3v2 tag at the start of FILE and the ID3v1 tag at its end

Every line is the fact's name, then its fields, separated by TABs. Each field is one
JSON value (ASCII only: other characters are escaped), so texts keep tabs, newlines and
any character; byte strings are lower-case hex in a JSON string. Lines come in file
order; a fact seen more than once (one line per item box) repeats its name.

  mp4:  ftyp            major brand, minor version, [compatible brands]
        iods_audio_level  the initial object descriptor's audio profile level
        mdhd_timescale  the audio track's media time scale
        stsd_entries    the sample description's entry count
        stsd_entry      the first sample entry, header included, as hex
        ilst_order      [item codes in 'ilst' order]  (absent without 'ilst')
        item            code, data flags, data as hex, mutagen's key, mutagen's value
                        (freeform items: code "----", key "----:mean:name")
        unread          mutagen's key, [data as hex]  for items mutagen could not read
  id3:  size            the file's size in bytes
        id3v2_size      the whole ID3v2 tag at the start in bytes; 0 without one
        id3v2_version   "2.3" or "2.4"
        id3v2_frame     frame id, {its fields}, its text (null for frames without one)
        id3v1_present   true when the last 128 bytes are an ID3v1 tag
        id3v1_frame     as id3v2_frame, for the frames mutagen reads from the ID3v1 tag

Run it with Debian's own /usr/bin/python3, which has python3-mutagen. A file mutagen
refuses, or a box structure that does not add up, ends the run with a message and a
non-zero exit status.
"""
import hashlib
import json
import struct
import sys

import mutagen.id3
from mutagen.mp4 import MP4, Atoms, MP4Cover, MP4FreeForm


def line(fact, *fields):
    """One fact: its name and its fields, as Python values."""
    return (fact, list(fields))


def render(fact):
    name, fields = fact
    return name + "".join("\t" + json.dumps(f, ensure_ascii=True) for f in fields)


# --- MPEG-4 --------------------------------------------------------------------------

def payload(fileobj, atom):
    ok, data = atom.read(fileobj)
    if not ok:
        raise SystemExit("short box " + atom.name.decode("latin-1"))
    return data


def child_boxes(data):
    """The boxes inside an item's payload; strict: their sizes must tile the payload."""
    pos = 0
    while pos < len(data):
        if pos + 8 > len(data):
            raise SystemExit("bad child box size")
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > len(data):
            raise SystemExit("bad child box size")
        yield kind, data[pos + 8:pos + size]
        pos += size


# mp4-digest: byte strings longer than this are written as their size and SHA-1.
DIGEST_FROM = None


def hexed(data):
    data = bytes(data)
    if DIGEST_FROM is not None and len(data) > DIGEST_FROM:
        return {"size": len(data), "sha1": hashlib.sha1(data).hexdigest()}
    return data.hex()


def plain(value):
    """mutagen's value of an item as plain JSON data."""
    if isinstance(value, MP4Cover):
        return {"cover": hexed(value), "imageformat": value.imageformat}
    if isinstance(value, MP4FreeForm):
        return {"text": bytes(value).decode("utf-8"), "dataformat": value.dataformat}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, bytes):
        return hexed(value)
    return value


def mp4_facts(path):
    audio = MP4(path)  # refuses files mutagen cannot read as MPEG-4
    tags = audio.tags or {}
    facts = []
    with open(path, "rb") as f:
        atoms = Atoms(f)
        ftyp = payload(f, atoms.path(b"ftyp")[-1])
        facts.append(line("ftyp", ftyp[0:4].decode("latin-1"), struct.unpack(">I", ftyp[4:8])[0],
                          [ftyp[i:i + 4].decode("latin-1") for i in range(8, len(ftyp) - 3, 4)]))

        try:
            iods = payload(f, atoms.path(b"moov", b"iods")[-1])
        except KeyError:
            iods = None
        if iods is not None:
            # version/flags, then the initial object descriptor (tag, size, id+flags,
            # OD level, scene level, audio level, ...); the size takes 1 to 4 bytes.
            pos = 5
            while iods[pos] & 0x80:
                pos += 1
            pos += 1
            facts.append(line("iods_audio_level", iods[pos + 4]))

        mdhd = payload(f, atoms.path(b"moov", b"trak", b"mdia", b"mdhd")[-1])
        at = 20 if mdhd[0] == 1 else 12
        facts.append(line("mdhd_timescale", struct.unpack(">I", mdhd[at:at + 4])[0]))

        stsd = payload(f, atoms.path(b"moov", b"trak", b"mdia", b"minf", b"stbl", b"stsd")[-1])
        facts.append(line("stsd_entries", struct.unpack(">I", stsd[4:8])[0]))
        size = struct.unpack(">I", stsd[8:12])[0]
        facts.append(line("stsd_entry", stsd[8:8 + size].hex()))

        try:
            ilst = atoms.path(b"moov", b"udta", b"meta", b"ilst")[-1]
        except KeyError:
            ilst = None
        if ilst is not None:
            children = ilst.children or []
            facts.append(line("ilst_order", [a.name.decode("latin-1") for a in children]))
            for item in children:
                facts.append(item_line(item, payload(f, item), tags))

    failed = getattr(tags, "_failed_atoms", {}) if tags else {}
    for key in sorted(failed):
        facts.append(line("unread", key, [hexed(x) for x in failed[key]]))
    return facts


def item_line(item, data, tags):
    boxes = list(child_boxes(data))
    code = item.name.decode("latin-1")
    if code == "----":
        fields = dict(boxes)
        key = "----:%s:%s" % (fields[b"mean"][4:].decode("utf-8"), fields[b"name"][4:].decode("utf-8"))
        value = fields[b"data"]
    else:
        kind, value = boxes[0]
        if kind != b"data" or len(boxes) != 1:
            raise SystemExit("item without its one data box: " + ascii(code))
        # mutagen shows the genre number by its name
        key = "\u00a9gen" if code == "gnre" else code
    flags = struct.unpack(">I", value[0:4])[0] & 0xFFFFFF
    return line("item", code, flags, hexed(value[8:]), key, plain(tags.get(key)))


# --- ID3 -----------------------------------------------------------------------------

def frame_fields(frame):
    """A frame's id, its fields other than its text, and its text."""
    kind = frame.FrameID
    fields = {}
    encoding = getattr(frame, "encoding", None)
    if kind == "COMM" or kind == "USLT":
        fields = {"enc": int(encoding), "lang": frame.lang, "desc": frame.desc}
        return kind, fields, str(frame.text) if kind == "USLT" else "\n".join(frame.text)
    if kind == "WXXX":
        return kind, {"enc": int(encoding), "desc": frame.desc}, frame.url
    if kind.startswith("W"):
        return kind, {}, frame.url
    if kind == "POPM":
        return kind, {"email": frame.email, "rating": frame.rating, "count": getattr(frame, "count", 0)}, None
    if kind == "APIC":
        return kind, {"enc": int(encoding), "mime": frame.mime, "type": int(frame.type), "desc": frame.desc,
                      "size": len(frame.data), "sha1": hashlib.sha1(frame.data).hexdigest()}, None
    if kind == "TDRC":
        return kind, {"enc": int(encoding)}, ";".join(str(t) for t in frame.text)
    if kind.startswith("T"):
        return kind, {"enc": int(encoding)}, "\n".join(str(t) for t in frame.text)
    return kind, {"unexpected": True}, None


def frame_lines(fact, frames):
    return sorted((line(fact, *frame_fields(frame)) for frame in frames), key=render)


def id3_facts(path):
    with open(path, "rb") as f:
        data = f.read()
    facts = [line("size", len(data))]
    if data[:3] == b"ID3":
        body = 0
        for b in data[6:10]:
            body = (body << 7) | (b & 0x7F)
        facts.append(line("id3v2_size", 10 + body))
        # translate=False: the frames exactly as stored, no v2.3 to v2.4 upgrade.
        tag = mutagen.id3.ID3(path, translate=False)
        facts.append(line("id3v2_version", "2.%d" % tag.version[1]))
        facts.extend(frame_lines("id3v2_frame", tag.values()))
    else:
        facts.append(line("id3v2_size", 0))
    present = len(data) >= 128 and data[-128:-125] == b"TAG"
    facts.append(line("id3v1_present", present))
    if present:
        facts.extend(frame_lines("id3v1_frame", (mutagen.id3.ParseID3v1(data[-128:]) or {}).values()))
    return facts


def main(argv):
    global DIGEST_FROM
    if len(argv) != 3 or argv[1] not in ("mp4", "mp4-digest", "id3"):
        raise SystemExit("usage: mutagen_judge.py mp4|mp4-digest|id3 FILE")
    if argv[1] == "mp4-digest":
        DIGEST_FROM = 1024
    facts = id3_facts(argv[2]) if argv[1] == "id3" else mp4_facts(argv[2])
    for fact in facts:
        print(render(fact))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
