/*
 * Reads a text-box code in one of two forms, chosen by its parent. Directly under 'udta' it reads
 * a 4-byte reserved field and then text up to the end of the box. Anywhere else it is an item that
 * expects exactly one mandatory 'data' child.
 */
#include "mp4_atoms.h"
#include "mp4_error.h"
#include "mp4_item_table.h"

MP4Meta2Atom::MP4Meta2Atom(const char* type) : MP4Atom(type) { }

bool MP4Meta2Atom::IsMeta2Type(const char* type)
{
    const MP4ItemRow* row = MP4FindItem(type);
    return row && row->textBox;
}

void MP4Meta2Atom::Read(MP4ByteReader& payload)
{
    if (Parent() && Parent()->IsType("udta")) {
        // A payload shorter than 4 bytes throws rather than reading a partial reserved field.
        if (payload.Remaining() < 4)
            MP4Throw("MP4Meta2Atom::Read", "text box '%s' shorter than its reserved field",
                     MP4TypeText(Type()).c_str());
        Add<MP4BytesProperty>("reserved2", 4, MP4BytesProperty::Sizing::Fixed, true);
        Add<MP4BytesProperty>("metadata", 0, MP4BytesProperty::Sizing::RestOfBox);
        ReadProperties(payload);
        return;
    }
    ExpectChild("data", true, true);
    ReadChildAtoms(payload);
}
