// The library's box classes. Simple boxes are described by a table
// (MP4StandardAtom); boxes with a layout that depends on what they hold have a
// class of their own, and so have 'udta' and the boxes the system adds under it.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4_atom.h"

class MP4InputFile;

// A box described by the library's table of box layouts. Item codes ('trkn',
// '©ART', '----', ...) are containers of their 'data' (and 'mean'/'name') boxes
// under 'ilst' and opaque anywhere else. A type without a description is kept
// as opaque bytes and written back unchanged.
class MP4StandardAtom : public MP4Atom {
public:
    explicit MP4StandardAtom(const char* type);
    static bool HasDescription(const char* type);
    void Read(MP4ByteReader& payload) override;

private:
    bool opaque_ = false;
    bool item_ = false;
};

// A box kept as the bytes read and written back unchanged: what the reader makes
// of a box whose fields do not parse, where the library does not need them.
class MP4OpaqueAtom : public MP4Atom {
public:
    explicit MP4OpaqueAtom(const char* type);
};

// 'meta': a full box in ISO files; QuickTime writes it as a plain box whose
// payload starts with its 'hdlr', and it is written back in the form read.
class MP4MetaAtom : public MP4StandardAtom {
public:
    MP4MetaAtom();
    // Whether a 'meta' payload is of the QuickTime form: its first four bytes are
    // the size (8 or more, within the payload) of a box whose type is 'hdlr'.
    static bool IsQuickTimeForm(const MP4ByteReader& payload);
    void Read(MP4ByteReader& payload) override;
};

// 'mvhd', 'tkhd', 'mdhd': their time fields are 32 bits in version 0 and 64 in version 1.
class MP4HeaderAtom : public MP4Atom {
public:
    explicit MP4HeaderAtom(const char* type);
    void Read(MP4ByteReader& payload) override;
    uint8_t Version() const;
    // Rebuilds the fields for the version, keeping their values.
    void SetVersion(uint8_t version);

private:
    void BuildFields(uint8_t version);
};

// 'hdlr': the name is a counted text when its first byte reaches exactly to the
// end of the box, otherwise zero-terminated; it is always written zero-terminated.
class MP4HdlrAtom : public MP4Atom {
public:
    MP4HdlrAtom();
    void Read(MP4ByteReader& payload) override;
};

// Descriptor length fields of 1 to 4 bytes (7 bits each).
uint32_t MP4ReadDescriptorLength(MP4ByteReader& reader, unsigned* lengthBytes);
void MP4WriteDescriptorLength(MP4ByteWriter& writer, uint32_t length, unsigned lengthBytes);

// 'iods': the initial object descriptor with its five profile levels.
class MP4IodsAtom : public MP4Atom {
public:
    MP4IodsAtom();
    void Read(MP4ByteReader& payload) override;
    void Write(MP4ByteWriter& writer) override;

private:
    bool opaque_ = false;
    unsigned lengthBytes_ = 1;
    std::vector<uint8_t> raw_;
};

// 'esds': the ES descriptor with its decoder configuration and SL configuration.
class MP4EsdsAtom : public MP4Atom {
public:
    MP4EsdsAtom();
    void Read(MP4ByteReader& payload) override;
    void Write(MP4ByteWriter& writer) override;

private:
    bool Parse(MP4ByteReader reader);
    bool opaque_ = false;
    unsigned esLengthBytes_ = 1, configLengthBytes_ = 1, infoLengthBytes_ = 1, slLengthBytes_ = 1;
    std::vector<uint8_t> raw_;
};

// The audio sample entry ('mp4a'); the lossless plug-in derives its 'alac' entry.
class MP4SoundEntryAtom : public MP4Atom {
public:
    explicit MP4SoundEntryAtom(const char* type);
    void Read(MP4ByteReader& payload) override;

protected:
    // Index of the first property after the fixed sound fields.
    size_t fixedFields_;
};

// 'stsz': the table is present only when the sizes differ.
class MP4StszAtom : public MP4Atom {
public:
    MP4StszAtom();
    void Read(MP4ByteReader& payload) override;
    // Reads the fields from `head` and leaves the size table in the file.
    void ReadDeferred(MP4ByteReader& head, MP4InputFile* file, uint64_t tableOffset);
    void Write(MP4ByteWriter& writer) override;
};

// 'udta': keeps every child in the order read; its list of expected children
// only drives the read diagnostics.
class MP4UdtaAtom : public MP4Atom {
public:
    MP4UdtaAtom();
    void Read(MP4ByteReader& payload) override;
};

// A box of type 'uuid': the 16-byte extended type lives in the header (the base
// class reads and writes it); the payload is the property "data".
class MP4UuidAtom : public MP4Atom {
public:
    MP4UuidAtom();
    void Read(MP4ByteReader& payload) override;
};

// The item table's text-box codes: directly under 'udta' a QuickTime text box
// ("reserved2", "metadata"), elsewhere an item holding one 'data'.
class MP4Meta2Atom : public MP4Atom {
public:
    explicit MP4Meta2Atom(const char* type);
    static bool IsMeta2Type(const char* type);
    void Read(MP4ByteReader& payload) override;
};
