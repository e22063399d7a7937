/*
 * Describes the ordinary boxes in a data table and builds an MP4StandardAtom from that
 * description. Each entry gives whether the box is a full box, its fields in file order and the
 * children it expects. Item codes take their expected children from the item table, and so does
 * 'ilst'. A type with no description becomes an opaque box that keeps its payload as bytes.
 * Reading walks the built properties and then reads child boxes wherever the box can hold them.
 */
#include <cstring>

#include "mp4_atoms.h"
#include "mp4_item_table.h"

namespace {

// Field kinds: integer, read-only integer, fixed bytes, read-only fixed bytes,
// bytes to the end of the box, table whose row count is the integer before it.
enum class Kind { Int, IntRO, Bytes, BytesRO, Rest, Table };

// bytes is the integer width, the fixed byte length, or the width of a table cell. columns only
// matters for Table fields, and Rest fields use neither.
struct FieldDef {
    const char* name;
    Kind kind;
    unsigned bytes;
    unsigned columns;
};

// One expected child: whether it must be present, and whether it may appear more than once.
struct ChildDef {
    const char* type;
    bool mandatory;
    bool onlyOne;
};

// fullBox puts the version and flags fields in front of the listed fields.
struct AtomDef {
    const char* type;
    bool fullBox;
    std::vector<FieldDef> fields;
    std::vector<ChildDef> children;
};

// What 'ilst' expects comes from the item table: each listed item optional, at
// most one, except '----'.
std::vector<ChildDef> IlstChildren()
{
    std::vector<ChildDef> children;
    for (const MP4ItemRow* row : MP4ExpectedItems(MP4ItemList::Ilst))
        children.push_back({row->code, false, row->kind != MP4ItemKind::FreeForm});
    return children;
}

// Built on the first call and reused afterwards. In each entry, a Table field takes its row count
// from the nearest Int field listed before it.
const std::vector<AtomDef>& Descriptions()
{
    // clang-format off
    // Children are {type, mandatory, only one}; fields are {name, kind, bytes, columns}.
    static const std::vector<AtomDef> table = {
        {"ftyp", false, {{"majorBrand",       Kind::Bytes, 4, 0},
                         {"minorVersion",     Kind::Int,   4, 0},
                         {"compatibleBrands", Kind::Rest,  0, 0}},
                        {}},
        {"moov", false, {},
                        {{"mvhd", true,  true},
                         {"iods", false, true},
                         {"trak", false, false},
                         {"udta", false, true}}},
        {"trak", false, {},
                        {{"tkhd", true,  true},
                         {"tref", false, true},
                         {"edts", false, true},
                         {"mdia", true,  true},
                         {"udta", false, true}}},
        {"mdia", false, {},
                        {{"mdhd", true,  true},
                         {"hdlr", true,  true},
                         {"minf", true,  true}}},
        {"minf", false, {},
                        {{"vmhd", false, true},
                         {"smhd", false, true},
                         {"hdlr", false, true},
                         {"dinf", true,  true},
                         {"stbl", true,  true}}},
        {"dinf", false, {},
                        {{"dref", true,  true}}},
        {"dref", true,  {{"entryCount", Kind::Int,   4, 0}}, {}},
        {"url ", true,  {{"location",   Kind::Rest,  0, 0}}, {}},
        {"smhd", true,  {{"balance",    Kind::Int,   2, 0},
                         {"reserved",   Kind::IntRO, 2, 0}}, {}},
        {"stbl", false, {},
                        {{"stsd", true,  true},
                         {"stts", true,  true},
                         {"ctts", false, true},
                         {"stss", false, true},
                         {"stsz", true,  true},
                         {"stsc", true,  true},
                         {"stco", false, true},
                         {"co64", false, true}}},
        {"stsd", true,  {{"entryCount", Kind::Int,   4, 0}}, {}},
        {"stts", true,  {{"entryCount", Kind::Int,   4, 0}, {"entries", Kind::Table, 4, 2}}, {}},
        {"ctts", true,  {{"entryCount", Kind::Int,   4, 0}, {"entries", Kind::Table, 4, 2}}, {}},
        {"stss", true,  {{"entryCount", Kind::Int,   4, 0}, {"entries", Kind::Table, 4, 1}}, {}},
        {"stsc", true,  {{"entryCount", Kind::Int,   4, 0}, {"entries", Kind::Table, 4, 3}}, {}},
        {"stco", true,  {{"entryCount", Kind::Int,   4, 0}, {"entries", Kind::Table, 4, 1}}, {}},
        {"co64", true,  {{"entryCount", Kind::Int,   4, 0}, {"entries", Kind::Table, 8, 1}}, {}},
        {"meta", true,  {},
                        {{"hdlr", true,  true},
                         {"ilst", true,  true}}},
        {"ilst", false, {}, IlstChildren()},
        {"data", true,  {{"reserved2",  Kind::Int,   4, 0},
                         {"metadata",   Kind::Rest,  0, 0}}, {}},
        {"mean", true,  {{"metadata",   Kind::Rest,  0, 0}}, {}},
        {"name", true,  {{"metadata",   Kind::Rest,  0, 0}}, {}},
    };
    // clang-format on
    return table;
}

const AtomDef* FindDescription(const char* type)
{
    for (const AtomDef& def : Descriptions()) {
        // Compares exactly four bytes, so type must point to at least four readable bytes.
        if (std::memcmp(def.type, type, 4) == 0)
            return &def;
    }
    return nullptr;
}

}  // namespace

bool MP4StandardAtom::HasDescription(const char* type)
{
    // Item codes count as described even though they have no row in the table.
    return FindDescription(type) != nullptr || MP4IsItemCode(type);
}

MP4StandardAtom::MP4StandardAtom(const char* type) : MP4Atom(type)
{
    // Item boxes are checked first. They get no fields of their own, only the children the item
    // table expects.
    if (MP4IsItemCode(type)) {
        item_ = true;
        MP4ExpectItemChildren(type, &expected_);
        return;
    }
    const AtomDef* def = FindDescription(type);
    if (!def) {
        // An unknown type keeps its whole payload as bytes, so it can be written back unchanged.
        opaque_ = true;
        Add<MP4BytesProperty>("data", 0, MP4BytesProperty::Sizing::RestOfBox);
        return;
    }
    if (def->fullBox)
        AddVersionAndFlags();
    // Example: for 'stts', entryCount becomes lastInteger and the two-column, 4-byte entries table
    // takes its row count from it.
    MP4IntegerProperty* lastInteger = nullptr;
    for (const FieldDef& field : def->fields) {
        switch (field.kind) {
        case Kind::Int:
        case Kind::IntRO:
            lastInteger =
                Add<MP4IntegerProperty>(field.name, field.bytes, 0, field.kind == Kind::IntRO);
            break;
        case Kind::Bytes:
        case Kind::BytesRO:
            Add<MP4BytesProperty>(field.name, field.bytes, MP4BytesProperty::Sizing::Fixed,
                                  field.kind == Kind::BytesRO);
            break;
        case Kind::Rest:
            Add<MP4BytesProperty>(field.name, 0, MP4BytesProperty::Sizing::RestOfBox);
            break;
        case Kind::Table:
            Add<MP4TableProperty>(field.name, lastInteger, field.columns, field.bytes);
            break;
        }
    }
    for (const ChildDef& child : def->children)
        ExpectChild(child.type, child.mandatory, child.onlyOne);
}

void MP4StandardAtom::Read(MP4ByteReader& payload)
{
    // Item codes are treated as items only directly under 'ilst'.
    if (item_ && !(Parent() && Parent()->IsType("ilst"))) {
        // The same codes elsewhere (QuickTime text boxes in 'udta') are kept as read.
        expected_.clear();
        Add<MP4BytesProperty>("data", 0, MP4BytesProperty::Sizing::RestOfBox)->Read(payload);
        return;
    }
    ReadProperties(payload);
    if (opaque_)
        return;
    // A box of fields alone holds no boxes: what its fields leave is kept when
    // too short to be a box, and otherwise left for the caller to judge.
    bool holdsBoxes = !expected_.empty() || IsType("dref") || IsType("stsd");
    if (holdsBoxes || payload.Remaining() < 8)
        ReadChildAtoms(payload);
}
