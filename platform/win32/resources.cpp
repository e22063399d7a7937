// Module resources: the compiled .res image that a plug-in carries in its shared library,
// looked up by type and name as the system's resource functions do.
#include <dlfcn.h>
#include <sys/auxv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/resource_image.h"
#include "win32/unicode_text.h"
#include "win32/user_objects.h"

namespace win32layer {
namespace {

uint16_t ReadWord(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t ReadDword(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

size_t AlignToDword(size_t offset)
{
    return (offset + 3) & ~static_cast<size_t>(3);
}

// A type or name field: 0xFFFF and a 16-bit id, or a zero-terminated UTF-16 name.
// Answers the offset just past it, or 0 when it does not end before limit.
size_t ReadTypeOrName(const uint8_t* image, size_t offset, size_t limit, ResourceKey& key)
{
    if (limit < 2 || offset > limit - 2)
        return 0;
    uint16_t first = ReadWord(image + offset);
    if (first == 0xFFFF) {
        if (offset > limit - 4)
            return 0;
        key.ordinal = ReadWord(image + offset + 2);
        key.name.clear();
        return offset + 4;
    }
    key.ordinal = -1;
    key.name.clear();
    while (true) {
        if (offset > limit - 2)
            return 0;
        uint16_t unit = ReadWord(image + offset);
        offset += 2;
        if (unit == 0)
            break;
        key.name.push_back(static_cast<char16_t>(unit));
    }
    // An empty name is no name at all.
    return key.name.empty() ? 0 : offset;
}

bool SameKey(const ResourceKey& a, const ResourceKey& b)
{
    if (a.ordinal >= 0 || b.ordinal >= 0)
        return a.ordinal == b.ordinal;
    return SameNameIgnoringCase(a.name, b.name);
}

struct ModuleResources {
    HMODULE module;
    const void* image;
    std::vector<std::unique_ptr<ResourceEntry>> entries;
};

struct ResourceRegistry {
    std::mutex guard;
    std::vector<ModuleResources> modules;
};

ResourceRegistry& Registry()
{
    // Never destroyed: libraries unregister from their own static finalisers.
    static ResourceRegistry* registry = new ResourceRegistry;
    return *registry;
}

// A name or type as the caller gives it: an integer id, "#id", or a name.
bool KeyFromArgument(LPCSTR argument, ResourceKey& key)
{
    if (argument == nullptr)
        return false;
    if (IS_INTRESOURCE(argument)) {
        key.ordinal = static_cast<int>(reinterpret_cast<uintptr_t>(argument));
        return true;
    }
    if (argument[0] == '#') {
        unsigned long value = 0;
        const char* digit = argument + 1;
        if (*digit == '\0')
            return false;
        for (; *digit != '\0'; ++digit) {
            if (*digit < '0' || *digit > '9')
                return false;
            value = value * 10 + static_cast<unsigned long>(*digit - '0');
            if (value > 0xFFFF)
                return false;
        }
        key.ordinal = static_cast<int>(value);
        return true;
    }
    key.ordinal = -1;
    if (argument[0] == '\0')
        return false;
    // Names are UTF-8 here, as every ANSI text is. One that is not valid UTF-8 names no
    // resource: it is left empty, which no name in an image is.
    ConvertText(argument, key.name);
    return true;
}

HMODULE ProgramModule()
{
    // The program headers lie inside the program's own image.
    Dl_info info;
    void* inProgram = reinterpret_cast<void*>(getauxval(AT_PHDR));
    if (inProgram == nullptr || dladdr(inProgram, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

}  // namespace

bool ParseResourceImage(const uint8_t* image, size_t size, std::vector<ResourceEntry>& entries)
{
    entries.clear();
    // The image opens with an empty entry (no data, 32-byte header, type 0, name 0).
    static const uint8_t opening[32] = {0,    0,    0, 0, 0x20, 0,    0, 0,
                                        0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
    if (image == nullptr || size < sizeof opening ||
        std::memcmp(image, opening, sizeof opening) != 0)
        return false;
    size_t offset = sizeof opening;
    while (offset < size) {
        if (size - offset < 8)
            return false;
        uint32_t dataSize = ReadDword(image + offset);
        uint32_t headerSize = ReadDword(image + offset + 4);
        if (headerSize % 4 != 0 || headerSize > size - offset)
            return false;
        size_t headerEnd = offset + headerSize;
        ResourceEntry entry;
        size_t at = ReadTypeOrName(image, offset + 8, headerEnd, entry.type);
        if (at == 0)
            return false;
        at = ReadTypeOrName(image, at, headerEnd, entry.name);
        if (at == 0)
            return false;
        // Version, flags, language, version and characteristics fill the header exactly.
        at = AlignToDword(at);
        if (at + 16 != headerEnd)
            return false;
        entry.language = ReadWord(image + at + 6);
        if (dataSize > size - headerEnd)
            return false;
        entry.data = image + headerEnd;
        entry.size = dataSize;
        // Type 0 marks padding entries, which hold nothing to look up.
        if (entry.type.ordinal != 0) {
            for (const ResourceEntry& earlier : entries)
                if (SameKey(earlier.type, entry.type) && SameKey(earlier.name, entry.name) &&
                    earlier.language == entry.language)
                    return false;
            entries.push_back(std::move(entry));
        }
        size_t next = headerEnd + dataSize;
        if (next == size)
            break;
        offset = AlignToDword(next);
        if (offset > size)
            return false;
        for (size_t pad = next; pad < offset; ++pad)
            if (image[pad] != 0)
                return false;
    }
    return true;
}

const ResourceEntry* FindResourceEntry(HMODULE module, LPCSTR name, LPCSTR type)
{
    ResourceKey nameKey;
    ResourceKey typeKey;
    if (!KeyFromArgument(name, nameKey) || !KeyFromArgument(type, typeKey)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (module == nullptr)
        module = ProgramModule();
    ResourceRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.guard);
    bool anyInModule = false;
    bool typeFound = false;
    for (const ModuleResources& resources : registry.modules) {
        if (resources.module != module)
            continue;
        anyInModule = true;
        for (const std::unique_ptr<ResourceEntry>& entry : resources.entries) {
            if (!SameKey(entry->type, typeKey))
                continue;
            typeFound = true;
            if (SameKey(entry->name, nameKey))
                return entry.get();
        }
    }
    SetLastError(!anyInModule ? ERROR_RESOURCE_DATA_NOT_FOUND
                 : typeFound  ? ERROR_RESOURCE_NAME_NOT_FOUND
                              : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

namespace {

// An entry handed out as HRSRC, if it is still registered for that module.
const ResourceEntry* KnownEntry(HMODULE module, HRSRC resource)
{
    if (module == nullptr)
        module = ProgramModule();
    ResourceRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.guard);
    for (const ModuleResources& resources : registry.modules) {
        if (resources.module != module)
            continue;
        for (const std::unique_ptr<ResourceEntry>& entry : resources.entries)
            if (reinterpret_cast<HRSRC>(entry.get()) == resource)
                return entry.get();
    }
    return nullptr;
}

}  // namespace
}  // namespace win32layer

using namespace win32layer;

extern "C" BOOL PlatformRegisterResources(const void* moduleAddress, const void* resBytes,
                                          size_t size)
{
    HMODULE module = PlatformModuleOf(moduleAddress);
    std::vector<ResourceEntry> parsed;
    if (module == nullptr ||
        !ParseResourceImage(static_cast<const uint8_t*>(resBytes), size, parsed)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    ModuleResources resources{module, resBytes, {}};
    for (ResourceEntry& entry : parsed)
        resources.entries.push_back(std::make_unique<ResourceEntry>(std::move(entry)));
    ResourceRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.guard);
    registry.modules.push_back(std::move(resources));
    return TRUE;
}

extern "C" void PlatformUnregisterResources(const void* resBytes)
{
    ResourceRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.guard);
    std::erase_if(registry.modules, [resBytes](const ModuleResources& resources) {
        return resources.image == resBytes;
    });
}

extern "C" HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    return reinterpret_cast<HRSRC>(
        const_cast<ResourceEntry*>(FindResourceEntry(module, name, type)));
}

extern "C" HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    const ResourceEntry* entry = KnownEntry(module, resource);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<uint8_t*>(entry->data);
}

extern "C" LPVOID LockResource(HGLOBAL resourceData)
{
    // Resource data stays in place for as long as its module is loaded.
    return resourceData;
}

extern "C" DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    const ResourceEntry* entry = KnownEntry(module, resource);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return entry->size;
}
