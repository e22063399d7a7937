/*
 * Builds a settings record from command-line options by checking them against tables of what each
 * family's panel offers. For lossplug only the sample rate can change. For aacplug the mode's
 * parity chooses the AAC-LC or the HE-AAC table, the bitrate picks a row, and the row's mask
 * decides which channel modes go with it. When a check fails, the message lists the values that
 * would be accepted.
 */
#include "settings_record.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace riplhost {
namespace {

// Each row is one bitrate with a mask over the channel-mode values 1, 2, 4 and 8; e.g. 0x7 allows
// auto, mono and stereo, and 0xB allows auto, mono and ps.
struct RateRow {
    uint32_t kbps;
    uint32_t modes;  // mask of channel modes the rate allows
};

// The rates and channel modes aacplug's settings panel offers.
constexpr RateRow AacLcRates[] = {
    {48, 0x2},  {56, 0x2},  {64, 0x2},  {72, 0x2},  {80, 0x2},  {96, 0x7},  {112, 0x7}, {128, 0x7},
    {144, 0x7}, {160, 0x7}, {192, 0x4}, {224, 0x4}, {240, 0x4}, {256, 0x4}, {288, 0x4}, {320, 0x4},
};
constexpr RateRow HeAacRates[] = {
    {20, 0x2}, {24, 0xB}, {28, 0xB}, {32, 0xB}, {36, 0xB}, {40, 0xF}, {48, 0xF},
    {56, 0x7}, {64, 0x7}, {72, 0x4}, {80, 0x4}, {96, 0x4}, {112, 0x4}, {128, 0x4},
};
// The exact Hz values --rate accepts; 0 is allowed besides these.
constexpr uint32_t LosslessRates[] = {96000, 48000, 44100, 32000, 24000, 22050, 16000};

const char* ChannelModeName(uint32_t mode) {
    switch (mode) {
        case 1: return "auto";
        case 2: return "mono";
        case 4: return "stereo";
        case 8: return "ps";
        default: return "?";
    }
}

std::string ModesOf(uint32_t mask) {
    std::string text;
    // Bits are named from low to high; e.g. mask 0xB gives "auto, mono, ps".
    for (uint32_t bit = 1; bit <= 8; bit <<= 1)
        if (mask & bit) text += std::string(text.empty() ? "" : ", ") + ChannelModeName(bit);
    return text;
}

}  // namespace

std::optional<uint32_t> ParseChannelMode(const std::string& text) {
    if (text == "auto") return 1;
    if (text == "mono") return 2;
    if (text == "stereo") return 4;
    if (text == "ps" || text == "parametric-stereo") return 8;
    return std::nullopt;
}

bool BuildSettingsRecord(PluginFamily family, int mode, const SettingsOptions& options,
                         std::vector<uint32_t>& record, std::string& error) {
    if (family == PluginFamily::Lossless) {
        // Options meant for the other family are refused, not ignored.
        if (options.bitrate || options.channelMode) {
            error = "--bitrate and --channel-mode apply to aacplug only";
            return false;
        }
        record = {SettingsRecordSize, 2, 2, 0, 16};
        if (options.sampleRate) {
            const uint32_t rate = *options.sampleRate;
            // Zero passes this check and is stored as it is, meaning automatic.
            if (rate != 0 && std::find(std::begin(LosslessRates), std::end(LosslessRates), rate) ==
                                 std::end(LosslessRates)) {
                error = "--rate " + std::to_string(rate) +
                        " is not offered; use auto, 96000, 48000, 44100, 32000, 24000, 22050 or 16000";
                return false;
            }
            record[3] = rate;
        }
        return true;
    }

    if (options.sampleRate) {
        error = "--rate applies to lossplug only";
        return false;
    }
    // Even modes take the AAC-LC table and defaults, and odd modes HE-AAC; e.g. mode 3 is HE-AAC
    // with 64 kbit/s by default.
    const bool aacLc = mode % 2 == 0;
    record = {SettingsRecordSize, 200, aacLc ? 0u : 1u, aacLc ? 128u : 64u, 4};
    // With neither option set, the defaults are returned without a table check.
    if (!options.bitrate && !options.channelMode) return true;

    const RateRow* begin = aacLc ? std::begin(AacLcRates) : std::begin(HeAacRates);
    const RateRow* end = aacLc ? std::end(AacLcRates) : std::end(HeAacRates);
    // A channel mode given alone is checked against the row of the default bitrate.
    const uint32_t bitrate = options.bitrate.value_or(record[3]);
    const RateRow* row = std::find_if(begin, end, [&](const RateRow& r) { return r.kbps == bitrate; });
    if (row == end) {
        std::string offered;
        for (const RateRow* r = begin; r != end; ++r)
            offered += std::string(offered.empty() ? "" : " ") + std::to_string(r->kbps);
        error = "--bitrate " + std::to_string(bitrate) + " is not offered in mode " +
                std::to_string(mode) + " (" + (aacLc ? "AAC-LC" : "HE-AAC") + "); use one of " + offered;
        return false;
    }
    uint32_t channelMode = options.channelMode.value_or(record[4]);
    // E.g. the default stereo (4) at HE-AAC 20 kbit/s, whose mask is 0x2, does not fit.
    if (!(row->modes & channelMode)) {
        if (options.channelMode) {
            error = std::string("--channel-mode ") + ChannelModeName(channelMode) + " is not offered at " +
                    std::to_string(bitrate) + " kbit/s; use " + ModesOf(row->modes);
            return false;
        }
        // The default stereo does not fit this rate: take the first mode the rate offers,
        // as the settings panel does when the rate changes.
        for (uint32_t bit : {1u, 2u, 8u, 4u}) {
            // Stereo is tried last; e.g. HE-AAC 20 kbit/s ends up with mono, and the 0xB rows end
            // up with auto.
            if (row->modes & bit) {
                channelMode = bit;
                break;
            }
        }
    }
    // Written only after both checks pass, so a failure leaves record at the defaults assigned
    // above.
    record[3] = bitrate;
    record[4] = channelMode;
    return true;
}

}  // namespace riplhost
