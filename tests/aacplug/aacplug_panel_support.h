// The settings panel as a host opens it, for the panel tests: one panel per object,
// its lists, its record, and the generated logo's alpha to compare painted pixels with.
// The entry points are bound from the loaded library as the host binds them, so the same
// tests run against the Linux library and against the DLL, which exports them under the
// names Microsoft's compiler gives them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "aacplug_exports.h"
#include "common/whole_file.h"
#include "host_platform.h"
#include "panel_probe.h"
#include "plugin_exports.h"

namespace aacpanel {

using namespace paneltest;
using Record = std::array<uint32_t, 5>;

constexpr int ChannelModeList = 1001;
constexpr int BitrateList = 1002;

inline const std::vector<std::string> AacRates = {
    "48 kbit/s",  "56 kbit/s",  "64 kbit/s",  "72 kbit/s",  "80 kbit/s",  "96 kbit/s",
    "112 kbit/s", "128 kbit/s", "144 kbit/s", "160 kbit/s", "192 kbit/s", "224 kbit/s",
    "240 kbit/s", "256 kbit/s", "288 kbit/s", "320 kbit/s"};
inline const std::vector<std::string> HeAacRates = {
    "20 kbit/s", "24 kbit/s", "28 kbit/s", "32 kbit/s", "36 kbit/s", "40 kbit/s",  "48 kbit/s",
    "56 kbit/s", "64 kbit/s", "72 kbit/s", "80 kbit/s", "96 kbit/s", "112 kbit/s", "128 kbit/s"};

// The panel's three entry points, bound by the names the host binds.
struct PanelEntryPoints {
    decltype(&AACPLUG_OpenConfig) open = nullptr;
    decltype(&AACPLUG_GetFormat) getFormat = nullptr;
    decltype(&AACPLUG_CloseConfig) close = nullptr;
    std::string error;  // why they are missing
};

inline const PanelEntryPoints& Entries()
{
    static const PanelEntryPoints entries = [] {
        PanelEntryPoints bound;
        // Loaded for the whole program, as the logo the panels prepare is process-wide.
        void* library = riplhost::platform::OpenLibrary(AACPLUG_LIBRARY_PATH, bound.error);
        if (!library)
            return bound;
        auto entry = [&](const char* name, auto& function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                riplhost::platform::FindSymbol(library, name));
            if (!function)
                bound.error += std::string(" no entry point ") + name;
        };
        entry(riplhost::exports::AacOpenConfig, bound.open);
        entry(riplhost::exports::AacGetFormat, bound.getFormat);
        entry(riplhost::exports::AacCloseConfig, bound.close);
        return bound;
    }();
    return entries;
}

// One panel, opened in the constructor and closed in the destructor.
class Panel {
public:
    Panel(int mode, std::optional<Record> stored = std::nullopt, int dpi = 96)
        : mode_(EncoderMode(mode)), host_(CreateHostWindow())
    {
        open(stored, dpi);
    }
    ~Panel()
    {
        if (bound())
            Entries().close(mode_, panel_);
        DestroyWindow(host_);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    Record record() const
    {
        Record r{};
        if (bound())
            Entries().getFormat(mode_, panel_, r.data());
        return r;
    }
    ListState rates() const { return ReadList(dialog_, BitrateList); }
    ListState channelModes() const { return ReadList(dialog_, ChannelModeList); }
    HWND dialog() const { return dialog_; }
    void* handle() const { return panel_; }
    const Record& stored() const { return stored_; }

private:
    static bool bound()
    {
        const PanelEntryPoints& entries = Entries();
        return entries.open && entries.getFormat && entries.close;
    }
    void open(const std::optional<Record>& stored, int dpi)
    {
        if (!bound()) {
            ADD_FAILURE() << "aacplug's panel entry points: " << Entries().error;
            return;
        }
        if (stored)
            stored_ = *stored;
        Entries().open(mode_, host_, &panel_, stored ? stored_.data() : nullptr, nullptr, dpi);
        dialog_ = PanelDialog(host_);
    }

    EncoderMode mode_;
    HWND host_;
    HWND dialog_ = nullptr;
    void* panel_ = nullptr;
    Record stored_{};
};

// The generated logo's straight alpha, row 0 at the top.
inline std::vector<std::vector<int>> LogoAlpha()
{
    const std::vector<uint8_t> bmp = testcommon::ReadBytes(AACPLUG_LOGO_PATH);
    std::vector<std::vector<int>> alpha(28, std::vector<int>(80));
    if (bmp.size() != 54 + 80 * 28 * 4)
        return {};
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 80; ++x)
            alpha[size_t(y)][size_t(x)] = bmp[54 + size_t((27 - y) * 80 + x) * 4 + 3];
    return alpha;
}

}  // namespace aacpanel
