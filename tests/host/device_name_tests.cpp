// The names Windows takes for devices: a file of such a name opens the device instead, in
// any folder and with any extension.
#include <gtest/gtest.h>

#include <string>

#include "output_names.h"

TEST(DeviceNames, TheRuleOfWindowsDeviceNames)
{
    const struct {
        std::string name;
        bool device;
    } cases[] = {
        // The names themselves, in any case.
        {"CON", true},
        {"con", true},
        {"PRN", true},
        {"Aux", true},
        {"nUL", true},
        {"COM1", true},
        {"com9", true},
        {"COM0", true},
        {"LPT1", true},
        {"lpt9", true},
        {"LPT0", true},
        {"COM\xC2\xB9", true},  // COM with superscript one
        {"lpt\xC2\xB3", true},  // LPT with superscript three
        // The consoles.
        {"CONIN$", true},
        {"conout$", true},
        {"Conin$.m4a", true},
        {"CONOUT$ .txt", true},
        {"conin$.", true},
        // Any extension, trailing dots or spaces.
        {"nul.txt", true},
        {"LPT9.mp3", true},
        {"CON.tar.gz", true},
        {"Com1 ", true},
        {"aux.", true},
        {"aux...", true},
        {"PRN  .m4a", true},
        {"con . ", true},
        // Not device names.
        {"", false},
        {".", false},
        {".con", false},
        {"CONSOLE", false},
        {"CO", false},
        {"_CON", false},
        {" CON", false},
        {"CON_", false},
        {"CON1", false},
        {"COM", false},
        {"COM10", false},
        {"COMA", false},
        {"LPT", false},
        {"LPT12.txt", false},
        {"COM\xC2\xB4", false},  // an acute accent, not a superscript
        {"COM\xC2\xB9\xC2\xB9", false},
        {"NUL_byte", false},
        {"Con Air", false},
        {"AUX-1.mp3", false},
        {"CLOCK$", false},
        {"CONIN", false},
        {"CONOUT", false},
        {"CONIN$$", false},
        {"CONERR$", false},
        {"$CONIN", false},
        {"Caf\xC3\xA9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(riplhost::IsWindowsDeviceName(c.name), c.device) << '"' << c.name << '"';
}
