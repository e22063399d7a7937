// The names under which the host binds the entry points of both plug-in families.
// aacplug keeps C++ linkage, so its names carry the argument types (Itanium ABI).
#pragma once

namespace riplhost::exports {

// Matched byte for byte against the library's exports: if any argument type of the plug-in's
// function changes, its decorated name changes too, and binding reports this name as missing.
// LoadEncoderPlugin also probes this name to tell an AAC plug-in from a lossless one.
inline constexpr const char* AacInitialize = "_Z18AACPLUG_Initialize11EncoderModePP10RIPLDRIVER";
inline constexpr const char* AacGetFormatSize = "_Z21AACPLUG_GetFormatSize11EncoderMode";
inline constexpr const char* AacOpenConfig =
    "_Z18AACPLUG_OpenConfig11EncoderModeP6HWND__PPvS2_P7HFONT__i";
inline constexpr const char* AacGetFormat = "_Z17AACPLUG_GetFormat11EncoderModePvS0_";
inline constexpr const char* AacCloseConfig = "_Z19AACPLUG_CloseConfig11EncoderModePv";
inline constexpr const char* AacReplayGain = "_Z18AACPLUG_ReplayGain11EncoderMode";
inline constexpr const char* AacGetInputFormat =
    "_Z22AACPLUG_GetInputFormat11EncoderModePvPmS1_S1_S1_";
// Both families bind their InitCompress3 entry as the call that starts an encode.
inline constexpr const char* AacInitCompress3 =
    "_Z21AACPLUG_InitCompress311EncoderModePwPvPmS2_S2_S2_P9ID3HelperPS1_";
inline constexpr const char* AacCompress = "_Z16AACPLUG_Compress11EncoderModePvmS0_";
inline constexpr const char* AacDeinitCompress =
    "_Z22AACPLUG_DeinitCompress11EncoderModebPvPbP14RIPLREPLAYGAIN";

// The lossless family exports plain C names, which carry no types. RIPL_Initialize is probed to
// recognise this family only when the AAC probe finds nothing.
inline constexpr const char* LossInitialize = "RIPL_Initialize";
inline constexpr const char* LossGetFormatSize = "RIPL_GetFormatSize";
inline constexpr const char* LossOpenConfig = "RIPL_OpenConfig";
inline constexpr const char* LossGetFormat = "RIPL_GetFormat";
inline constexpr const char* LossCloseConfig = "RIPL_CloseConfig";
inline constexpr const char* LossGetInputFormat = "RIPL_GetInputFormat";
inline constexpr const char* LossInitCompress3 = "RIPL_InitCompress3";
inline constexpr const char* LossCompress = "RIPL_Compress";
inline constexpr const char* LossDeinitCompress = "RIPL_DeinitCompress";

}  // namespace riplhost::exports
