// The host's libraries leave exactly their C functions in their dynamic symbol tables: no
// C++ helper of their own and none of the standard library's template code they use.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "common/command.h"

namespace {

std::set<std::string> ExportedNames(const char* library)
{
    const testcommon::CommandResult listing =
        testcommon::RunCommand("nm -D --defined-only " + testcommon::Quote(library));
    EXPECT_EQ(listing.status, 0) << library;
    std::set<std::string> names;
    std::istringstream lines(listing.output);
    std::string address, kind, name;
    while (lines >> address >> kind >> name)
        names.insert(name);
    return names;
}

TEST(HostLibraryExports, RiplbaseExportsItsCFunctionsOnly)
{
    const std::set<std::string> expected = {
        "ID3Helper_Copy",      "ID3Helper_Free",       "ID3Helper_GetDword",
        "ID3Helper_GetStr",    "ID3Helper_GetFloat",   "ID3Helper_IsNaN",
        "ID3Helper_GetBinary", "ID3Helper_FreeBinary", "ReplayGain_RoundAndLimit",
        "ID3Helper_Create",    "ID3Helper_SetDword",   "ID3Helper_SetStr",
        "ID3Helper_SetFloat",  "ID3Helper_SetBinary"};
    EXPECT_EQ(ExportedNames(RIPLBASE_LIBRARY), expected);
}

TEST(HostLibraryExports, TagforgeExportsItsCFunctionsOnly)
{
    const std::set<std::string> expected = {"RenderID3", "RenderID3_FreeBuffer", "WriteID3V1"};
    EXPECT_EQ(ExportedNames(TAGFORGE_LIBRARY), expected);
}

}  // namespace
