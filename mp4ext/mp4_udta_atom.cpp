/*
 * Lists the children a 'udta' box expects, six fixed text codes among them; reading also expects
 * 'hinf' when the parent is a 'trak', then reads every child.
 */
#include "mp4ext_atoms.h"

MP4UdtaAtom::MP4UdtaAtom() : MP4Atom("udta")
{
    ExpectChild("cprt", false, false);
    ExpectChild("hnti", false, true);
    ExpectChild("meta", false, true);
    ExpectChild("uuid", false, false);
    ExpectChild("\xA9" "cpy", false, true);
    ExpectChild("\xA9" "des", false, true);
    ExpectChild("\xA9nam", false, true);
    ExpectChild("\xA9" "cmt", false, true);
    ExpectChild("\xA9lyr", false, true);
    ExpectChild("\xA9prd", false, true);
}

void MP4UdtaAtom::Read(MP4ByteReader& payload)
{
    if (Parent() && Parent()->IsType("trak"))
        ExpectChild("hinf", false, true);
    ReadChildAtoms(payload);
}
