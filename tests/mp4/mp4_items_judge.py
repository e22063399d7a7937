"""Lists a file's iTunes-style items as mutagen reads them: one line per item box,
"key|data flags|value". Run with Debian's own /usr/bin/python3."""
import struct
import sys

from mutagen.mp4 import MP4, Atoms


def boxes(payload):
    pos = 0
    while pos + 8 <= len(payload):
        size, name = struct.unpack(">I4s", payload[pos:pos + 8])
        yield name, payload[pos + 8:pos + size]
        pos += size


def main(path):
    tags = MP4(path).tags or {}
    with open(path, "rb") as f:
        ilst = Atoms(f).path(b"moov", b"udta", b"meta", b"ilst")[-1]
        for item in ilst.children:
            ok, payload = item.read(f)
            parts = dict(boxes(payload))
            flags = struct.unpack(">I", parts[b"data"][:4])[0] & 0xFFFFFF
            key = item.name.decode("latin-1")
            if key == "----":
                key = "----:%s:%s" % (parts[b"mean"][4:].decode(), parts[b"name"][4:].decode())
            value = tags.get("\xa9gen" if key == "gnre" else key)
            if key.startswith("----"):
                value = [bytes(v).decode() for v in value]
            elif key == "covr":
                value = [bytes(v).hex() for v in value]
            print("%s|%d|%r" % (key, flags, value))


if __name__ == "__main__":
    main(sys.argv[1])
