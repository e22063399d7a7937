/*
 * Reads and writes the MPEG-4 descriptor payloads of 'iods' and 'esds'. Each box reads its version
 * and flags as ordinary properties and keeps the rest of its payload as raw bytes. It then tries
 * to parse those bytes into its properties. A layout it does not accept, or any MP4Error during
 * the parse, marks the box opaque, and writing then emits the raw bytes unchanged. Otherwise
 * writing rebuilds the descriptors from the properties, and each length field takes at least as
 * many bytes as it was read with.
 */
#include <algorithm>

#include "mp4_atoms.h"
#include "mp4_error.h"

namespace {

constexpr uint8_t IodTag = 0x10;
constexpr uint8_t EsTag = 0x03;
constexpr uint8_t DecoderConfigTag = 0x04;
constexpr uint8_t DecoderInfoTag = 0x05;
constexpr uint8_t SlConfigTag = 0x06;

// Bytes of a descriptor's length field in its shortest form.
unsigned ShortestLengthBytes(uint32_t length)
{
    unsigned bytes = 1;
    // For example, 127 fits in one byte, 128 needs two, and 16384 needs three.
    while (bytes < 4 && length >= (1u << (7 * bytes)))
        ++bytes;
    return bytes;
}

}  // namespace

uint32_t MP4ReadDescriptorLength(MP4ByteReader& reader, unsigned* lengthBytes)
{
    uint32_t length = 0;
    // Each byte carries seven bits, with the high bit set while more bytes follow: 0x81 0x10 gives
    // (1 << 7) | 0x10 = 144, with *lengthBytes set to 2.
    for (unsigned i = 0; i < 4; ++i) {
        uint8_t byte = static_cast<uint8_t>(reader.ReadUInt(1));
        length = (length << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            *lengthBytes = i + 1;
            return length;
        }
    }
    MP4Throw("MP4ReadDescriptorLength", "descriptor length longer than four bytes");
}

void MP4WriteDescriptorLength(MP4ByteWriter& writer, uint32_t length, unsigned lengthBytes)
{
    // A length read in a padded form, such as 0x80 0x80 0x80 0x05 for 5, is written back in the
    // same four bytes. The shortest form replaces it only when the read width is too small. The
    // limit 1 << 28 is the most that four 7-bit groups can hold.
    lengthBytes = std::max(lengthBytes, ShortestLengthBytes(length));
    if (lengthBytes > 4 || length >= (1u << 28))
        MP4Throw("MP4WriteDescriptorLength", "descriptor too long");
    // Groups are written most significant first, and every byte except the last carries 0x80.
    for (unsigned i = lengthBytes; i-- > 0;)
        writer.PutUInt(((length >> (7 * i)) & 0x7F) | (i ? 0x80 : 0), 1);
}

MP4IodsAtom::MP4IodsAtom() : MP4Atom("iods")
{
    AddVersionAndFlags();
    // Property order is fixed: 0 and 1 are version and flags, 2 is objectDescriptorId, 3 to 7 are
    // the profile levels, and 8 is descriptors. The index ranges in Read and Write rely on this
    // order.
    Add<MP4IntegerProperty>("objectDescriptorId", 2, 0x004F);  // id 1, no URL, reserved bits set
    Add<MP4IntegerProperty>("ODProfileLevelId", 1, 0xFF);
    Add<MP4IntegerProperty>("sceneProfileLevelId", 1, 0xFF);
    Add<MP4IntegerProperty>("audioProfileLevelId", 1, 0xFF);
    Add<MP4IntegerProperty>("visualProfileLevelId", 1, 0xFF);
    Add<MP4IntegerProperty>("graphicsProfileLevelId", 1, 0xFF);
    Add<MP4BytesProperty>("descriptors", 0, MP4BytesProperty::Sizing::RestOfBox);
}

void MP4IodsAtom::Read(MP4ByteReader& payload)
{
    ReadProperties(payload, 0, 2);
    raw_ = payload.ReadVector(payload.Remaining());
    try {
        MP4ByteReader reader(raw_.data(), raw_.size());
        uint8_t tag = static_cast<uint8_t>(reader.ReadUInt(1));
        uint32_t length = MP4ReadDescriptorLength(reader, &lengthBytes_);
        // Requires the length to cover exactly the rest of the payload and to be at least the 7
        // bytes of id and levels. Tag 0x02 passes this check but is sent to the opaque path just
        // below.
        if ((tag != IodTag && tag != 0x02) || length != reader.Remaining() || length < 7)
            MP4Throw("MP4IodsAtom::Read", "unusual initial object descriptor");
        MP4ByteReader body = reader.Sub(length);
        ReadProperties(body, 2, 9);  // the profile levels, then the descriptors that follow them
        // Bit 0x0020 of the id field is the URL flag, which is clear in the default 0x004F.
        if (tag != IodTag || (IntegerProperty("objectDescriptorId")->Value() & 0x0020))
            MP4Throw("MP4IodsAtom::Read", "descriptor with a URL");
    } catch (const MP4Error&) {
        // Kept as read; written back unchanged.
        opaque_ = true;
    }
}

void MP4IodsAtom::Write(MP4ByteWriter& writer)
{
    BeginWrite(writer);
    WriteProperties(writer, 0, 2);
    if (opaque_) {
        writer.PutBytes(raw_);
    } else {
        writer.PutUInt(IodTag, 1);
        // The 7 is the 2-byte id field plus the five 1-byte profile levels, ahead of the
        // descriptors' bytes.
        uint32_t length = 7 + static_cast<uint32_t>(BytesProperty("descriptors")->Value().size());
        MP4WriteDescriptorLength(writer, length, lengthBytes_);
        WriteProperties(writer, 2, 9);
    }
    FinishWrite(writer);
}

// Property order is fixed: 0 and 1 are version and flags, 2 is ESID, 3 is esFlags, 4 to 8 run from
// objectTypeId to avgBitrate, 9 is decSpecificInfo, and 10 is predefined. Parse and Write read and
// write these index ranges around the descriptor tags.
MP4EsdsAtom::MP4EsdsAtom() : MP4Atom("esds")
{
    AddVersionAndFlags();
    Add<MP4IntegerProperty>("ESID", 2);
    Add<MP4IntegerProperty>("esFlags", 1, 0, true);
    Add<MP4IntegerProperty>("objectTypeId", 1, 0x40);
    Add<MP4IntegerProperty>("streamType", 1, 0x15);  // audio (5), upstream 0, reserved 1
    Add<MP4IntegerProperty>("bufferSizeDB", 3);
    Add<MP4IntegerProperty>("maxBitrate", 4);
    Add<MP4IntegerProperty>("avgBitrate", 4);
    Add<MP4BytesProperty>("decSpecificInfo", 0, MP4BytesProperty::Sizing::Current);
    Add<MP4IntegerProperty>("predefined", 1, 2);
}

// The layout the library writes: ES descriptor, decoder configuration with its
// decoder specific info, SL configuration with a predefined set. Anything else
// is kept as read.
bool MP4EsdsAtom::Parse(MP4ByteReader reader)
{
    if (reader.ReadUInt(1) != EsTag)
        return false;
    uint32_t esLength = MP4ReadDescriptorLength(reader, &esLengthBytes_);
    if (esLength != reader.Remaining())
        return false;
    ReadProperties(reader, 2, 4);
    // Any esFlags bit set is left to the opaque path, so only the plain ES layout is parsed.
    if (IntegerProperty("esFlags")->Value() != 0 || reader.ReadUInt(1) != DecoderConfigTag)
        return false;
    // Sub throws if the stated length is longer than the rest. Read catches that and keeps the box
    // as read.
    MP4ByteReader config = reader.Sub(MP4ReadDescriptorLength(reader, &configLengthBytes_));
    ReadProperties(config, 4, 9);
    auto* info = BytesProperty("decSpecificInfo");
    // The decoder specific info is optional, but when present it must fill the rest of the decoder
    // configuration exactly.
    if (config.Remaining()) {
        if (config.ReadUInt(1) != DecoderInfoTag)
            return false;
        uint32_t infoLength = MP4ReadDescriptorLength(config, &infoLengthBytes_);
        if (infoLength != config.Remaining())
            return false;
        info->SetReadLength(infoLength);
        info->Read(config);
    } else {
        info->SetReadLength(0);
    }
    // The SL configuration must be exactly one byte long, holding only the predefined value.
    if (reader.ReadUInt(1) != SlConfigTag || MP4ReadDescriptorLength(reader, &slLengthBytes_) != 1)
        return false;
    ReadProperties(reader, 10, 11);
    // Leftover bytes, predefined 0 or empty decoder info are refused. Write would not give those
    // forms back, so such boxes are kept as read.
    return reader.Remaining() == 0 && IntegerProperty("predefined")->Value() != 0 &&
           info->Value().size() > 0;
}

void MP4EsdsAtom::Read(MP4ByteReader& payload)
{
    ReadProperties(payload, 0, 2);
    raw_ = payload.ReadVector(payload.Remaining());
    try {
        // Parse works on its own reader over raw_. A false result and a thrown MP4Error both leave
        // opaque_ set.
        opaque_ = !Parse(MP4ByteReader(raw_.data(), raw_.size()));
    } catch (const MP4Error&) {
        opaque_ = true;
    }
}

void MP4EsdsAtom::Write(MP4ByteWriter& writer)
{
    BeginWrite(writer);
    WriteProperties(writer, 0, 2);
    if (opaque_) {
        writer.PutBytes(raw_);
        FinishWrite(writer);
        return;
    }
    // Each inner descriptor is rendered into its own in-memory writer first, because its length
    // field comes before its contents and must be known before it is written.
    MP4ByteWriter config;
    WriteProperties(config, 4, 9);
    const auto& info = BytesProperty("decSpecificInfo")->Value();
    if (!info.empty()) {
        config.PutUInt(DecoderInfoTag, 1);
        MP4WriteDescriptorLength(config, static_cast<uint32_t>(info.size()), infoLengthBytes_);
        config.PutBytes(info);
    }
    MP4ByteWriter es;
    WriteProperties(es, 2, 4);
    es.PutUInt(DecoderConfigTag, 1);
    // config.Position() is the number of bytes rendered into config, which becomes the decoder
    // configuration's length.
    MP4WriteDescriptorLength(es, static_cast<uint32_t>(config.Position()), configLengthBytes_);
    es.PutBytes(config.Buffer());
    es.PutUInt(SlConfigTag, 1);
    MP4WriteDescriptorLength(es, 1, slLengthBytes_);
    WriteProperties(es, 10, 11);
    writer.PutUInt(EsTag, 1);
    // The ES length covers everything rendered into es: the ESID and flags, the decoder
    // configuration and the SL configuration.
    MP4WriteDescriptorLength(writer, static_cast<uint32_t>(es.Position()), esLengthBytes_);
    writer.PutBytes(es.Buffer());
    FinishWrite(writer);
}
