// MP4Atom: one box of the file's tree with its properties (fields, in file order)
// and its child boxes. Subclasses supply the box kinds; the factory picks them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mp4_bytes.h"
#include "mp4_error.h"
#include "mp4_property.h"

class MP4File;
struct MP4AtomHeader;

struct MP4ExpectedChild {
    char type[5];
    bool mandatory;
    bool onlyOne;
};

class MP4Atom {
public:
    explicit MP4Atom(const char* type);
    virtual ~MP4Atom();

    // Fills a newly made box with its defaults (its mandatory children).
    virtual void Generate();
    // Reads the payload: `payload` covers exactly the box's data.
    virtual void Read(MP4ByteReader& payload);
    // Writes the header with a placeholder size.
    virtual void BeginWrite(MP4ByteWriter& writer);
    virtual void Write(MP4ByteWriter& writer);
    // Patches the size into the header.
    virtual void FinishWrite(MP4ByteWriter& writer);

    const char* Type() const { return type_; }
    bool IsType(const char* type) const;
    void SetExtendedType(const uint8_t* extendedType);

    MP4File* File() const { return file_; }
    void SetFile(MP4File* file);
    MP4Atom* Parent() const { return parent_; }
    unsigned Depth() const { return depth_; }

    const std::vector<std::unique_ptr<MP4Atom>>& Children() const { return children_; }
    MP4Atom* AddChild(std::unique_ptr<MP4Atom> child);
    MP4Atom* InsertChild(size_t index, std::unique_ptr<MP4Atom> child);
    void RemoveChild(MP4Atom* child);
    // The index-th child of the type (0 = first), or null.
    MP4Atom* FindChild(const char* type, size_t index = 0) const;
    // "a.b[1].c" below this box; null when a step is missing.
    MP4Atom* FindAtom(const std::string& path) const;
    // Appends a new child of the type and generates it.
    MP4Atom* CreateChild(const char* type);

    const std::vector<std::unique_ptr<MP4Property>>& Properties() const { return properties_; }
    MP4Property* FindLocalProperty(const std::string& name) const;
    // "box.box.property" below this box (the property of this box when there are no dots).
    MP4Property* FindProperty(const std::string& path) const;
    MP4IntegerProperty* IntegerProperty(const std::string& path) const;
    MP4BytesProperty* BytesProperty(const std::string& path) const;

    // The box's size as written last, or as read.
    uint64_t Size() const { return size_; }

protected:
    template <typename P, typename... Args>
    P* Add(Args&&... args)
    {
        auto property = std::make_unique<P>(std::forward<Args>(args)...);
        P* raw = property.get();
        properties_.push_back(std::move(property));
        return raw;
    }
    void AddVersionAndFlags(uint8_t version = 0, uint32_t flags = 0);
    void ExpectChild(const char* type, bool mandatory, bool onlyOne);

    void ReadProperties(MP4ByteReader& reader, size_t from = 0, size_t to = SIZE_MAX);
    void ReadChildAtoms(MP4ByteReader& reader);
    void CheckExpectedChildren() const;
    void WriteProperties(MP4ByteWriter& writer, size_t from = 0, size_t to = SIZE_MAX) const;
    void WriteChildAtoms(MP4ByteWriter& writer);
    void Warn(const char* format, ...) const __attribute__((format(MP4_PRINTF_FORMAT, 2, 3)));

    std::vector<std::unique_ptr<MP4Property>> properties_;
    std::vector<std::unique_ptr<MP4Atom>> children_;
    std::vector<MP4ExpectedChild> expected_;

private:
    char type_[5];
    uint8_t extendedType_[16] = {};
    MP4File* file_ = nullptr;
    MP4Atom* parent_ = nullptr;
    unsigned depth_ = 0;
    uint64_t size_ = 0;
    size_t writeStart_ = 0;
    // Bytes after the last child too few to be a box, kept to be written back.
    std::vector<uint8_t> trailing_;

    friend MP4Atom* MP4ReadAtomPayload(MP4Atom*, const MP4AtomHeader&, MP4ByteReader&);
    friend class MP4File;  // reads the large boxes of a file piece by piece
};

// Box headers: parses one header from `reader` (which covers what is left of the
// parent). Returns the header length and sets the box's total size; throws on a
// malformed header. `topLevel` allows size 0 (to the end of the file).
struct MP4AtomHeader {
    char type[5] = {};
    uint8_t extendedType[16] = {};
    uint64_t size = 0;  // whole box
    unsigned headerSize = 0;
};
// `data` holds `dataLength` bytes of the header area (up to 32); `available` is
// what is left of the parent (or the file) from the header's start.
MP4AtomHeader MP4ParseAtomHeader(const uint8_t* data, size_t dataLength, uint64_t available,
                                 bool topLevel);

// Reads one child box from `reader` into `parent`.
void MP4ReadChildAtom(MP4Atom* parent, MP4ByteReader& reader);
// Makes the box of a parsed header, attaches it to `parent` and reads its payload.
MP4Atom* MP4ReadAtomPayload(MP4Atom* parent, const MP4AtomHeader& header, MP4ByteReader& payload);

// Deepest box nesting the reader accepts.
constexpr unsigned MP4MaxAtomDepth = 24;
