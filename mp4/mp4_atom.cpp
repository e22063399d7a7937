/*
 * Implements the box tree. Each MP4Atom owns its typed properties, its children in file order and
 * a list of the child types it expects. Dotted paths such as "stbl.stsd[1]" are split on dots, and
 * each step is matched by four-character type and per-type index. Reading checks each child's
 * header against the bytes left in its parent, then reads the child's properties and its own
 * children. A box whose fields fail to parse is replaced by an opaque copy of its bytes, unless
 * its header structure broke or the library needs its fields. Writing emits a zero-size
 * placeholder, then the body, then patches in the real size.
 */
#include "mp4_atom.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mp4_atom_factory.h"
#include "mp4_atoms.h"
#include "mp4_error.h"
#include "mp4_file.h"

// Exactly four bytes are copied and then terminated, so callers must pass at least four readable
// characters.
MP4Atom::MP4Atom(const char* type)
{
    std::memcpy(type_, type, 4);
    type_[4] = 0;
}

MP4Atom::~MP4Atom() = default;

// Only four bytes are compared, so IsType("alacX") matches an 'alac' box.
bool MP4Atom::IsType(const char* type) const
{
    return std::memcmp(type_, type, 4) == 0;
}

void MP4Atom::SetExtendedType(const uint8_t* extendedType)
{
    std::memcpy(extendedType_, extendedType, 16);
}

// Recurses so the whole subtree shares one file pointer. Boxes added later read the file's
// verbosity through this pointer.
void MP4Atom::SetFile(MP4File* file)
{
    file_ = file;
    for (auto& child : children_)
        child->SetFile(file);
}

void MP4Atom::AddVersionAndFlags(uint8_t version, uint32_t flags)
{
    Add<MP4IntegerProperty>("version", 1, version);
    Add<MP4IntegerProperty>("flags", 3, flags);
}

// The list built here drives two things: Generate creates the mandatory entries in list order, and
// CheckExpectedChildren warns against the whole list.
void MP4Atom::ExpectChild(const char* type, bool mandatory, bool onlyOne)
{
    MP4ExpectedChild child{};
    std::memcpy(child.type, type, 4);
    child.mandatory = mandatory;
    child.onlyOne = onlyOne;
    expected_.push_back(child);
}

MP4Atom* MP4Atom::AddChild(std::unique_ptr<MP4Atom> child)
{
    return InsertChild(children_.size(), std::move(child));
}

// An index past the end appends; for example, with 3 children, index 10 inserts at position 3. The
// depth set here is what MP4ReadAtomPayload checks against MP4MaxAtomDepth.
MP4Atom* MP4Atom::InsertChild(size_t index, std::unique_ptr<MP4Atom> child)
{
    child->parent_ = this;
    child->depth_ = depth_ + 1;
    child->SetFile(file_);
    MP4Atom* raw = child.get();
    children_.insert(children_.begin() +
                         static_cast<std::ptrdiff_t>(std::min(index, children_.size())),
                     std::move(child));
    return raw;
}

// Erasing the unique_ptr destroys the child and its subtree, so the caller's pointer dangles
// afterwards. A pointer that is not found changes nothing.
void MP4Atom::RemoveChild(MP4Atom* child)
{
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == child) {
            children_.erase(it);
            return;
        }
    }
}

// The index counts only children of the matching type. For FindChild("trak", 1), the first 'trak'
// sees 1 (no match, index becomes 0) and the second sees 0 and is returned, whatever other boxes
// lie between them.
MP4Atom* MP4Atom::FindChild(const char* type, size_t index) const
{
    for (auto& child : children_) {
        if (child->IsType(type) && index-- == 0)
            return child.get();
    }
    return nullptr;
}

// The factory picks the class from the parent and the type. Generate then adds the new box's
// mandatory children, each of which generates its own in turn.
MP4Atom* MP4Atom::CreateChild(const char* type)
{
    MP4Atom* child = AddChild(MP4CreateAtom(this, type));
    child->Generate();
    return child;
}

// One step of a path: a four-character type, optionally followed by "[index]".
static bool ParsePathStep(const std::string& step, char type[5], size_t* index)
{
    *index = 0;
    // With no '[', npos makes substr take the whole step. For example, "trak[12]" gives type
    // "trak" and index 12, while "trak" gives index 0.
    size_t open = step.find('[');
    std::string name = step.substr(0, open);
    if (name.size() != 4)
        return false;
    std::memcpy(type, name.data(), 4);
    type[4] = 0;
    if (open != std::string::npos) {
        size_t close = step.find(']', open);
        // The ']' must be the last character and must not follow '[' directly, so "trak[]" and
        // "trak[1]x" are refused.
        if (close == std::string::npos || close != step.size() - 1 || close == open + 1)
            return false;
        size_t value = 0;
        for (size_t i = open + 1; i < close; ++i) {
            // Checking the value before each multiply keeps value*10+9 at no more than 1000000009,
            // so the index cannot overflow even a 32-bit size_t.
            if (step[i] < '0' || step[i] > '9' || value > 100000000)
                return false;
            value = value * 10 + static_cast<size_t>(step[i] - '0');
        }
        *index = value;
    }
    return true;
}

// "mdia.minf" gives {"mdia","minf"}. An empty path, a doubled dot or a trailing dot produces an
// empty step, which ParsePathStep refuses. When no dot is left, npos - start makes substr take the
// rest.
static std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> steps;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        steps.push_back(path.substr(start, dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return steps;
}

// Each step descends from the box the previous step found. A malformed step or a missing child
// answers nullptr, so an empty path never returns this box.
MP4Atom* MP4Atom::FindAtom(const std::string& path) const
{
    const MP4Atom* atom = this;
    for (const std::string& step : SplitPath(path)) {
        char type[5];
        size_t index;
        if (!ParsePathStep(step, type, &index))
            return nullptr;
        atom = atom->FindChild(type, index);
        if (!atom)
            return nullptr;
    }
    return const_cast<MP4Atom*>(atom);
}

MP4Property* MP4Atom::FindLocalProperty(const std::string& name) const
{
    for (auto& property : properties_) {
        if (property->Name() == name)
            return property.get();
    }
    return nullptr;
}

// The last dot separates the box path from the property name. For example,
// "mdia.minf.stbl.stsd.alac.timeScale" looks up "timeScale" in the box at
// "mdia.minf.stbl.stsd.alac". A name without a dot is looked up on this box, and the first
// property with that name wins.
MP4Property* MP4Atom::FindProperty(const std::string& path) const
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return FindLocalProperty(path);
    MP4Atom* atom = FindAtom(path.substr(0, dot));
    return atom ? atom->FindLocalProperty(path.substr(dot + 1)) : nullptr;
}

// Missing or wrongly typed properties are raised through MP4Throw, never returned as null, so
// callers can dereference the result directly and rely on the C-interface guard.
MP4IntegerProperty* MP4Atom::IntegerProperty(const std::string& path) const
{
    MP4Property* property = FindProperty(path);
    if (!property)
        MP4Throw("MP4Atom::IntegerProperty", "no such property - %s", path.c_str());
    if (property->Type() != MP4PropertyType::Integer)
        MP4Throw("MP4Atom::IntegerProperty", "type mismatch - property %s type %d", path.c_str(),
                 static_cast<int>(property->Type()));
    return static_cast<MP4IntegerProperty*>(property);
}

MP4BytesProperty* MP4Atom::BytesProperty(const std::string& path) const
{
    MP4Property* property = FindProperty(path);
    if (!property)
        MP4Throw("MP4Atom::BytesProperty", "no such property - %s", path.c_str());
    if (property->Type() != MP4PropertyType::Bytes)
        MP4Throw("MP4Atom::BytesProperty", "type mismatch - property %s type %d", path.c_str(),
                 static_cast<int>(property->Type()));
    return static_cast<MP4BytesProperty*>(property);
}

// Only missing mandatory children are created; children that already exist, and optional ones, are
// left as they are.
void MP4Atom::Generate()
{
    for (const MP4ExpectedChild& expected : expected_) {
        if (expected.mandatory && !FindChild(expected.type))
            CreateChild(expected.type);
    }
}

// Properties are read first; only the bytes they leave over are parsed as child boxes.
void MP4Atom::Read(MP4ByteReader& payload)
{
    ReadProperties(payload);
    ReadChildAtoms(payload);
}

void MP4Atom::ReadProperties(MP4ByteReader& reader, size_t from, size_t to)
{
    for (size_t i = from; i < properties_.size() && i < to; ++i)
        properties_[i]->Read(reader);
}

void MP4Atom::ReadChildAtoms(MP4ByteReader& reader)
{
    // Eight bytes is the smallest box header. Fewer leftover bytes are kept in trailing_ and
    // written back by Write, so they survive a rewrite.
    while (reader.Remaining() >= 8)
        MP4ReadChildAtom(this, reader);
    // A few bytes too short to be a box (old writers end 'udta' with four zeros).
    trailing_ = reader.ReadVector(reader.Remaining());
    // Called after trailing_ is set, so the check sees every child that was read.
    CheckExpectedChildren();
}

void MP4Atom::CheckExpectedChildren() const
{
    // This check only ever warns and never throws, and it runs only when the file's verbosity has
    // MP4_DETAILS_READ.
    if (!file_ || !(file_->Verbosity() & MP4_DETAILS_READ))
        return;
    for (const MP4ExpectedChild& expected : expected_) {
        size_t count = 0;
        for (auto& child : children_)
            count += child->IsType(expected.type) ? 1 : 0;
        if (expected.onlyOne && count > 1)
            Warn("'%s' holds %zu '%s' boxes where one is expected", MP4TypeText(type_).c_str(),
                 count, MP4TypeText(expected.type).c_str());
        if (expected.mandatory && count == 0)
            Warn("'%s' lacks its '%s' box", MP4TypeText(type_).c_str(),
                 MP4TypeText(expected.type).c_str());
    }
    // Boxes that list no expectations accept any children silently. Otherwise an unlisted child
    // draws a warning only when its type is one the factory knows.
    if (expected_.empty())
        return;
    for (auto& child : children_) {
        bool listed = false;
        for (const MP4ExpectedChild& expected : expected_)
            listed = listed || child->IsType(expected.type);
        if (!listed && MP4IsKnownAtomType(child->Type()))
            Warn("'%s' holds an unexpected '%s' box", MP4TypeText(type_).c_str(),
                 MP4TypeText(child->Type()).c_str());
    }
}

void MP4Atom::Warn(const char* format, ...) const
{
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates the message to fit the 256-byte buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "MP4WARNING: %s\n", text);
}

// Records where the box starts and writes a zero size as a placeholder for FinishWrite to patch.
// For 'uuid' boxes the 16-byte extended type follows the type.
void MP4Atom::BeginWrite(MP4ByteWriter& writer)
{
    writeStart_ = writer.Position();
    writer.PutUInt(0, 4);
    writer.PutBytes(reinterpret_cast<const uint8_t*>(type_), 4);
    if (IsType("uuid"))
        writer.PutBytes(extendedType_, 16);
}

void MP4Atom::Write(MP4ByteWriter& writer)
{
    BeginWrite(writer);
    WriteProperties(writer);
    WriteChildAtoms(writer);
    // The trailing bytes kept by ReadChildAtoms go after the children and before the size is
    // fixed, so they count toward the box size.
    writer.PutBytes(trailing_);
    FinishWrite(writer);
}

void MP4Atom::FinishWrite(MP4ByteWriter& writer)
{
    // The size includes the header. A box over UINT32_MAX throws, because only the 32-bit size
    // form is ever written. size_ then reflects what was written.
    uint64_t size = writer.Position() - writeStart_;
    if (size > UINT32_MAX)
        MP4Throw("MP4Atom::FinishWrite", "box '%s' is too large", MP4TypeText(type_).c_str());
    writer.PatchUInt(writeStart_, size, 4);
    size_ = size;
}

void MP4Atom::WriteProperties(MP4ByteWriter& writer, size_t from, size_t to) const
{
    for (size_t i = from; i < properties_.size() && i < to; ++i)
        properties_[i]->Write(writer);
}

void MP4Atom::WriteChildAtoms(MP4ByteWriter& writer)
{
    for (auto& child : children_)
        child->Write(writer);
}

namespace {

// Set when a box header inside a box does not hold (a size past its parent,
// below its header, a truncated header, too deep a nesting): such a failure
// refuses the whole file, where a box whose fields do not parse is kept as read.
thread_local bool tBrokenBoxStructure = false;

MP4AtomHeader ParseAtomHeader(const uint8_t* data, size_t dataLength, uint64_t available,
                              bool topLevel);

// Boxes whose fields the library itself reads: the sample tables and the time
// headers. Any other box that does not parse is kept as its bytes.
bool FieldsAreNeeded(const char* type)
{
    static const char* const needed[] = {"stts", "ctts", "stss", "stsz", "stsc",
                                         "stco", "co64", "mvhd", "tkhd", "mdhd"};
    for (const char* code : needed) {
        if (std::memcmp(code, type, 4) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Any throw from header parsing sets the broken-structure flag before it propagates, so each
// enclosing MP4ReadAtomPayload rethrows instead of keeping the box as opaque. The flag is
// thread_local, so reads on other threads do not see it.
MP4AtomHeader MP4ParseAtomHeader(const uint8_t* data, size_t dataLength, uint64_t available,
                                 bool topLevel)
{
    try {
        return ParseAtomHeader(data, dataLength, available, topLevel);
    } catch (...) {
        tBrokenBoxStructure = true;
        throw;
    }
}

namespace {

// The available argument is the number of bytes left in the parent, and dataLength the number
// readable at data. A size of 1 means a 64-bit size follows; a size of 0 runs to the end and is
// allowed only at top level. A 'uuid' box adds 16 to the header, so a 'uuid' of size 20 is refused
// as below its 24-byte header.
MP4AtomHeader ParseAtomHeader(const uint8_t* data, size_t dataLength, uint64_t available,
                              bool topLevel)
{
    MP4AtomHeader header;
    if (available < 8 || dataLength < 8)
        MP4Throw("MP4ReadAtom", "truncated box header");
    uint64_t size = MP4ReadBE32(data);
    std::memcpy(header.type, data + 4, 4);
    header.headerSize = 8;
    if (size == 1) {
        if (available < 16 || dataLength < 16)
            MP4Throw("MP4ReadAtom", "truncated 64-bit box size of '%s'",
                     MP4TypeText(header.type).c_str());
        size = MP4ReadBE64(data + 8);
        header.headerSize = 16;
    } else if (size == 0) {
        if (!topLevel)
            MP4Throw("MP4ReadAtom", "box '%s' of size 0 inside another box",
                     MP4TypeText(header.type).c_str());
        size = available;
    }
    if (std::memcmp(header.type, "uuid", 4) == 0) {
        if (available < header.headerSize + 16u || dataLength < header.headerSize + 16u)
            MP4Throw("MP4ReadAtom", "truncated extended type");
        std::memcpy(header.extendedType, data + header.headerSize, 16);
        header.headerSize += 16;
    }
    if (size < header.headerSize)
        MP4Throw("MP4ReadAtom", "box '%s' size %llu is below its header",
                 MP4TypeText(header.type).c_str(), static_cast<unsigned long long>(size));
    if (size > available)
        MP4Throw("MP4ReadAtom", "box '%s' size %llu runs past its parent (%llu left)",
                 MP4TypeText(header.type).c_str(), static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(available));
    header.size = size;
    return header;
}

}  // namespace

void MP4ReadChildAtom(MP4Atom* parent, MP4ByteReader& reader)
{
    // 32 bytes covers the longest header: 16 for a 64-bit size plus 16 for a 'uuid' extended type.
    size_t headerBytes = std::min<size_t>(reader.Remaining(), 32);
    MP4AtomHeader header =
        MP4ParseAtomHeader(reader.Current(), headerBytes, reader.Remaining(), false);
    // header.size has been checked to be no more than Remaining(), which is a size_t, so the cast
    // cannot truncate.
    MP4ByteReader box = reader.Sub(static_cast<size_t>(header.size));
    box.Skip(header.headerSize);
    MP4ReadAtomPayload(parent, header, box);
}

MP4Atom* MP4ReadAtomPayload(MP4Atom* parent, const MP4AtomHeader& header, MP4ByteReader& payload)
{
    // The broken-structure flag is set directly here because this throw comes before the try
    // below.
    if (parent->Depth() + 1 > MP4MaxAtomDepth) {
        tBrokenBoxStructure = true;
        MP4Throw("MP4ReadAtom", "boxes nested too deeply");
    }
    // The new box joins the parent before its read, as the parent's last child. A failed read
    // therefore removes a known box, and the opaque copy appended in its place takes the same
    // position.
    MP4Atom* atom = parent->AddChild(MP4CreateAtom(parent, header.type));
    if (atom->IsType("uuid"))
        atom->SetExtendedType(header.extendedType);
    atom->size_ = header.size;
    // The payload's starting state is kept so that the opaque fallback can re-read the same bytes
    // from the beginning.
    const MP4ByteReader start = payload;
    // Cleared on entry so that a flag left over from an earlier, failed read on this thread cannot
    // turn this box's field error into a whole-file failure.
    tBrokenBoxStructure = false;
    try {
        atom->Read(payload);
        // Bytes the fields leave unread count as a field failure, which sends the box to the
        // opaque path.
        if (payload.Remaining())
            MP4Throw("MP4ReadAtom", "box '%s' has %zu bytes its fields do not account for",
                     MP4TypeText(header.type).c_str(), payload.Remaining());
    } catch (const MP4Error&) {
        // A broken header anywhere below, or a failure in a box whose fields the library itself
        // needs, fails the whole read.
        if (tBrokenBoxStructure || FieldsAreNeeded(header.type))
            throw;
        // Other writers' layouts that FFmpeg and others read: kept byte for byte.
        parent->RemoveChild(atom);
        atom = parent->AddChild(std::make_unique<MP4OpaqueAtom>(header.type));
        if (atom->IsType("uuid"))
            atom->SetExtendedType(header.extendedType);
        atom->size_ = header.size;
        // The payload is rewound to its saved start, so the opaque box is read from the first
        // payload byte.
        payload = start;
        atom->Read(payload);
    }
    return atom;
}
