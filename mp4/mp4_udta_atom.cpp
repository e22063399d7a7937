/*
 * Builds a 'udta' box's list of expected children, adding the text-box codes from the item table's
 * Udta list; reading a 'udta' whose parent is a 'trak' also expects 'hinf' before its children are
 * read.
 */
#include "mp4_atoms.h"
#include "mp4_item_table.h"

MP4UdtaAtom::MP4UdtaAtom() : MP4Atom("udta")
{
    ExpectChild("cprt", false, false);
    ExpectChild("hnti", false, true);
    ExpectChild("meta", false, true);
    ExpectChild("uuid", false, false);
    // The QuickTime text boxes, from the item table.
    for (const MP4ItemRow* row : MP4ExpectedItems(MP4ItemList::Udta))
        ExpectChild(row->code, false, true);
}

void MP4UdtaAtom::Read(MP4ByteReader& payload)
{
    if (Parent() && Parent()->IsType("trak"))
        ExpectChild("hinf", false, true);
    ReadChildAtoms(payload);
}
