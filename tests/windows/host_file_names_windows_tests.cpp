// Titles as file names on Windows: nothing a title holds may leave the -o folder (either
// slash), open an alternate data stream (colon), open a device (CON, NUL, CONIN$...) or make a name
// the system refuses.
#include <gtest/gtest.h>

#include <string>

#include "output_names.h"

TEST(HostFileNamesWindows, TitlesLoseWhatNoWindowsFileNameMayHold)
{
    const struct {
        std::string title, name;
    } cases[] = {
        {"..\\escaped", ".._escaped"},
        {"../escaped", ".._escaped"},
        {"song.m4a:stream", "song.m4a_stream"},
        {"C:\\Windows", "C__Windows"},
        {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"tab\there\x1f", "tab_here_"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"Café 東京 (live)", "Café 東京 (live)"},
        // A name the system keeps for a device gets a '_' ahead.
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"Com1 ", "_Com1 "},
        {"aux.", "_aux."},
        {"LPT9.mp3", "_LPT9.mp3"},
        {"prn:", "prn_"},
        {"Con Air", "Con Air"},
        {"CONSOLE", "CONSOLE"},
        {"CONIN$", "_CONIN$"},
        {"conout$.txt", "_conout$.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(riplhost::SafeFileName(c.title), c.name) << c.title;
}
