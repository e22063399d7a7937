#include "mp4_atom_factory.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "mp4_atoms.h"
#include "mp4ext_atoms.h"

namespace {

struct RegisteredMaker {
    char parentType[4];
    bool anyParent;
    char type[4];
    MP4AtomMaker maker;
};

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<RegisteredMaker>& Registry()
{
    static std::vector<RegisteredMaker> makers;
    return makers;
}

bool Is(const char* type, const char* code)
{
    return std::memcmp(type, code, 4) == 0;
}

}  // namespace

MP4Atom* CreateAtomForType(const char* type)
{
    if (Is(type, "uuid"))
        return new MP4UuidAtom();
    if (MP4Meta2Atom::IsMeta2Type(type))
        return new MP4Meta2Atom(type);
    if (Is(type, "udta"))
        return new MP4UdtaAtom();
    if (Is(type, "mvhd") || Is(type, "tkhd") || Is(type, "mdhd"))
        return new MP4HeaderAtom(type);
    if (Is(type, "hdlr"))
        return new MP4HdlrAtom();
    if (Is(type, "meta"))
        return new MP4MetaAtom();
    if (Is(type, "iods"))
        return new MP4IodsAtom();
    if (Is(type, "esds"))
        return new MP4EsdsAtom();
    if (Is(type, "mp4a"))
        return new MP4SoundEntryAtom(type);
    if (Is(type, "stsz"))
        return new MP4StszAtom();
    return new MP4StandardAtom(type);
}

std::unique_ptr<MP4Atom> MP4CreateAtom(const MP4Atom* parent, const char* type)
{
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        for (const RegisteredMaker& entry : Registry()) {
            if (Is(entry.type, type) &&
                (entry.anyParent || (parent && Is(entry.parentType, parent->Type()))))
                return std::unique_ptr<MP4Atom>(entry.maker(type));
        }
    }
    return std::unique_ptr<MP4Atom>(CreateAtomForType(type));
}

void MP4RegisterAtomMaker(const char* parentType, const char* type, MP4AtomMaker maker)
{
    std::lock_guard<std::mutex> hold(RegistryLock());
    for (RegisteredMaker& entry : Registry()) {
        bool sameParent =
            parentType ? (!entry.anyParent && Is(entry.parentType, parentType)) : entry.anyParent;
        if (sameParent && Is(entry.type, type)) {
            entry.maker = maker;
            return;
        }
    }
    RegisteredMaker entry{};
    entry.anyParent = parentType == nullptr;
    if (parentType)
        std::memcpy(entry.parentType, parentType, 4);
    std::memcpy(entry.type, type, 4);
    entry.maker = maker;
    Registry().push_back(entry);
}

bool MP4IsKnownAtomType(const char* type)
{
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        for (const RegisteredMaker& entry : Registry()) {
            if (Is(entry.type, type))
                return true;
        }
    }
    if (Is(type, "uuid") || Is(type, "udta") || MP4Meta2Atom::IsMeta2Type(type))
        return true;
    static const char* const classed[] = {"mvhd", "tkhd", "mdhd", "hdlr",
                                          "iods", "esds", "mp4a", "stsz"};
    for (const char* code : classed) {
        if (Is(type, code))
            return true;
    }
    return MP4StandardAtom::HasDescription(type);
}
