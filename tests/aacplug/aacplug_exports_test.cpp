// The library leaves exactly its ten entry points in its dynamic symbol table.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "test_support.h"

namespace {

// Lists the library's defined dynamic symbols with nm, drops the names the toolchain adds, and
// compares what remains with ten mangled names as a set. Because the mangled names carry every
// parameter type, a changed signature fails here just as an extra or a missing export does.
TEST(AacPlugExports, ExactlyTheTenEntryPointsAreExported)
{
    const testcommon::CommandResult listing = testcommon::RunCommand(
        "nm -D --defined-only " + testcommon::Quote(aactest::PluginLibraryPath()));
    ASSERT_EQ(listing.status, 0);
    std::set<std::string> ours;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, kind, symbol;
        // A line that does not split into address, kind and name is skipped rather than failing
        // the test.
        if (!(fields >> address >> kind >> symbol))
            continue;
        // Symbols the toolchain itself adds to every shared object.
        if (symbol.rfind("__asan", 0) == 0 || symbol.rfind("__ubsan", 0) == 0 ||
            symbol.rfind("__tsan", 0) == 0 || symbol.rfind("__sanitizer", 0) == 0 ||
            symbol == "_init" || symbol == "_fini" || symbol == "_edata" || symbol == "_end" ||
            symbol == "__bss_start")
            continue;
        ours.insert(symbol);
    }
    const std::set<std::string> expected = {
        "_Z18AACPLUG_Initialize11EncoderModePP10RIPLDRIVER",
        "_Z21AACPLUG_GetFormatSize11EncoderMode",
        "_Z17AACPLUG_GetFormat11EncoderModePvS0_",
        "_Z18AACPLUG_OpenConfig11EncoderModeP6HWND__PPvS2_P7HFONT__i",
        "_Z19AACPLUG_CloseConfig11EncoderModePv",
        "_Z18AACPLUG_ReplayGain11EncoderMode",
        "_Z22AACPLUG_GetInputFormat11EncoderModePvPmS1_S1_S1_",
        "_Z21AACPLUG_InitCompress311EncoderModePwPvPmS2_S2_S2_P9ID3HelperPS1_",
        "_Z16AACPLUG_Compress11EncoderModePvmS0_",
        "_Z22AACPLUG_DeinitCompress11EncoderModebPvPbP14RIPLREPLAYGAIN",
    };
    // Set comparison: order is ignored, and a name nm printed twice counts once.
    EXPECT_EQ(ours, expected);
}

}  // namespace
