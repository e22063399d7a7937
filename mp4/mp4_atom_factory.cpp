/*
 * Chooses the class that reads and writes a box type. MP4CreateAtom first looks in a runtime
 * registry of makers keyed by parent type and type, under a mutex. If none matches, it uses the
 * fixed table of types with classes of their own, then the item-table text codes, and gives every
 * other type an MP4StandardAtom. Registering a pair that is already present replaces its maker
 * instead of adding a second entry. MP4IsKnownAtomType answers from the same sources and from the
 * standard description table.
 */
#include "mp4_atom_factory.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "mp4_api_guard.h"
#include "mp4_atoms.h"

namespace {

// The codes are four raw bytes with no terminator, so they are only ever compared with memcmp.
// When anyParent is set, parentType is not used.
struct RegisteredMaker {
    char parentType[4];
    bool anyParent;
    char type[4];
    MP4AtomMaker maker;
};

// Function-local statics are built on first use, so a component that registers from a static
// initialiser finds the lock and the vector ready, whatever order initialisers run in.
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

// Compares exactly four bytes, so neither argument needs a terminator, but both must hold at least
// four.
bool Is(const char* type, const char* code)
{
    return std::memcmp(type, code, 4) == 0;
}

// Make ignores the type because its class fixes its own code. MakeOfType passes the type on, for
// classes that serve several codes such as 'mvhd', 'tkhd' and 'mdhd'.
template <typename Atom>
MP4Atom* Make(const char*)
{
    return new Atom();
}

template <typename Atom>
MP4Atom* MakeOfType(const char* type)
{
    return new Atom(type);
}

struct ClassedType {
    const char* type;
    MP4AtomMaker maker;
};

// The types with a class of their own. Besides these, the item table's text-box
// codes are MP4Meta2Atom; every other type is an MP4StandardAtom.
// clang-format off
const ClassedType ClassedTypes[] = {
    {"uuid", Make<MP4UuidAtom>},
    {"udta", Make<MP4UdtaAtom>},
    {"mvhd", MakeOfType<MP4HeaderAtom>},
    {"tkhd", MakeOfType<MP4HeaderAtom>},
    {"mdhd", MakeOfType<MP4HeaderAtom>},
    {"hdlr", Make<MP4HdlrAtom>},
    {"meta", Make<MP4MetaAtom>},
    {"iods", Make<MP4IodsAtom>},
    {"esds", Make<MP4EsdsAtom>},
    {"mp4a", MakeOfType<MP4SoundEntryAtom>},
    {"stsz", Make<MP4StszAtom>},
};
// clang-format on

const ClassedType* FindClassedType(const char* type)
{
    for (const ClassedType& classed : ClassedTypes) {
        if (Is(classed.type, type))
            return &classed;
    }
    return nullptr;
}

}  // namespace

MP4Atom* CreateAtomForType(const char* type)
{
    if (const ClassedType* classed = FindClassedType(type))
        return classed->maker(type);
    if (MP4Meta2Atom::IsMeta2Type(type))
        return new MP4Meta2Atom(type);
    return new MP4StandardAtom(type);
}

std::unique_ptr<MP4Atom> MP4CreateAtom(const MP4Atom* parent, const char* type)
{
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        for (const RegisteredMaker& entry : Registry()) {
            // Entries are tried in registration order and the first match wins. An exact-parent
            // entry and an any-parent entry for the same type can both exist, and then whichever
            // was registered first decides. A null parent matches only any-parent entries.
            if (Is(entry.type, type) &&
                (entry.anyParent || (parent && Is(entry.parentType, parent->Type()))))
                return std::unique_ptr<MP4Atom>(entry.maker(type));
        }
    }
    // The lock is released before the built-in path runs, so that path holds no lock.
    return std::unique_ptr<MP4Atom>(CreateAtomForType(type));
}

bool MP4RegisterAtomMaker(const char* parentType, const char* type, MP4AtomMaker maker) noexcept
{
    if (!type || !maker)
        return false;
    return MP4Guard(0, false, [&] {
        std::lock_guard<std::mutex> hold(RegistryLock());
        for (RegisteredMaker& entry : Registry()) {
            // A null parentType matches only an any-parent entry, and a given parentType only an
            // entry for that same parent, so the two kinds stay separate keys.
            bool sameParent = parentType ? (!entry.anyParent && Is(entry.parentType, parentType))
                                         : entry.anyParent;
            if (sameParent && Is(entry.type, type)) {
                entry.maker = maker;
                return true;
            }
        }
        RegisteredMaker entry{};
        entry.anyParent = parentType == nullptr;
        if (parentType)
            std::memcpy(entry.parentType, parentType, 4);
        // Only the first four bytes of each code are copied, so callers must pass at least four.
        std::memcpy(entry.type, type, 4);
        entry.maker = maker;
        Registry().push_back(entry);
        return true;
    });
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
    // A registered type counts as known even when its maker is tied to a different parent.
    return FindClassedType(type) || MP4Meta2Atom::IsMeta2Type(type) ||
           MP4StandardAtom::HasDescription(type);
}
