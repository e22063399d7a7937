// A host binds the plug-ins by the names a Windows host uses: aacplug's as Microsoft's
// compiler names them, lossplug's plain. Each DLL exports exactly those names, and the
// host's own libraries exactly their C functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "aacplug_windows_names.h"

namespace {

// Loads a DLL for one scope and frees it on destruction, only when the load succeeded.
struct Library {
    explicit Library(const wchar_t* name) : module(LoadLibraryW(name)) { }
    ~Library()
    {
        if (module)
            FreeLibrary(module);
    }
    HMODULE module;
};

// The names in the DLL's export directory.
std::set<std::string> ExportedNames(HMODULE module)
{
    // A module handle is the base address of the mapped image, so the DOS header, then the NT
    // headers at e_lfanew, lead to the export directory.
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // A DLL with no export directory yields an empty set.
    if (entry.Size == 0)
        return names;
    auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    auto* nameTable = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    // Each name table entry is an offset from the base to a null-terminated name.
    for (DWORD i = 0; i < directory->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameTable[i]));
    return names;
}

// Widens byte by byte, which keeps only plain ASCII names intact.
std::wstring Wide(const char* text)
{
    return std::wstring(text, text + strlen(text));
}

// Every listed name must resolve, and the exported set must equal the list, so a name missing or a
// name extra both fail; duplicates in the list collapse.
void ExpectBindsExactly(const char* dll, const std::vector<std::string>& names)
{
    Library library(Wide(dll).c_str());
    // The assertion ends this helper only, and the calling test continues.
    ASSERT_NE(library.module, nullptr) << dll << ": error " << GetLastError();
    for (const auto& name : names)
        EXPECT_NE(GetProcAddress(library.module, name.c_str()), nullptr)
            << dll << " lacks " << name;
    EXPECT_EQ(ExportedNames(library.module), std::set<std::string>(names.begin(), names.end()))
        << dll;
}

TEST(WindowsExports, AacplugBindsByMicrosoftNames)
{
    std::vector<std::string> names;
    for (const auto& entry : riplhost::windows_names::Exports) {
        // Microsoft's names start with '?'; a host looking up the GNU name finds nothing.
        ASSERT_EQ(entry.msvc[0], '?') << entry.msvc;
        names.push_back(entry.msvc);
    }
    ExpectBindsExactly(AACPLUG_DLL, names);
    Library library(Wide(AACPLUG_DLL).c_str());
    for (const auto& entry : riplhost::windows_names::Exports)
        EXPECT_EQ(GetProcAddress(library.module, entry.gnu), nullptr) << entry.gnu;
}

TEST(WindowsExports, LossplugBindsByPlainNames)
{
    ExpectBindsExactly(LOSSPLUG_DLL, {LOSSPLUG_EXPORT_NAMES});
}

TEST(WindowsExports, HostLibrariesExportTheirCFunctionsOnly)
{
    // Order is free here: names are compared as sets.
    ExpectBindsExactly(RIPLBASE_DLL,
                       {"ID3Helper_Copy", "ID3Helper_Free", "ID3Helper_GetDword",
                        "ID3Helper_GetStr", "ID3Helper_GetFloat", "ID3Helper_IsNaN",
                        "ID3Helper_GetBinary", "ID3Helper_FreeBinary", "ReplayGain_RoundAndLimit",
                        "ID3Helper_Create", "ID3Helper_SetDword", "ID3Helper_SetStr",
                        "ID3Helper_SetFloat", "ID3Helper_SetBinary"});
    ExpectBindsExactly(TAGFORGE_DLL, {"RenderID3", "RenderID3_FreeBuffer", "WriteID3V1"});
}

}  // namespace
