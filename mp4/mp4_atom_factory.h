// The box factory: maps a type code to the class that reads and writes it.
#pragma once

#include <memory>

class MP4Atom;

using MP4AtomMaker = MP4Atom* (*)(const char* type);

// A new, unattached box object for the type; the caller owns it. Every type
// without a class of its own gets the table-described MP4StandardAtom.
MP4Atom* CreateAtomForType(const char* type);

// The box object for a child of `parent`: a maker registered for the pair
// (parent type, type) wins over CreateAtomForType.
std::unique_ptr<MP4Atom> MP4CreateAtom(const MP4Atom* parent, const char* type);

// Lets a component add a box class of its own (the lossless plug-in's 'alac'
// sample entry) without every user of the library carrying it. A null
// parentType matches every parent. Registering the same pair again replaces it.
// Throws nothing (a component may register from a static initialiser): false when
// there is no memory for the entry, or no type or maker. Whatever a maker throws
// when it is called is a failure of the operation that made the box.
bool MP4RegisterAtomMaker(const char* parentType, const char* type, MP4AtomMaker maker) noexcept;

// Whether the library has a description of the type (drives read diagnostics).
bool MP4IsKnownAtomType(const char* type);
