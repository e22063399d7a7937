// Where each input of an encode is written: the absolute output path without extension
// that the plug-in gets, checked before anything is loaded or written.
#pragma once

#include <string>
#include <vector>

#include "tag_options.h"

namespace riplhost {

// A title as a file name: each character no file name here may hold becomes '_', and a
// name that the system keeps for a device gets a '_' ahead.
std::string SafeFileName(std::string name);

// Whether Windows takes a file of this name (UTF-8, without folder) for a device: CON, PRN,
// AUX, NUL, the consoles CONIN$ and CONOUT$, COM0 to COM9 and LPT0 to LPT9 (also with the
// superscripts 1 to 3), in any case, before the first dot, trailing spaces ignored
// ("nul.txt", "Com1 ", "aux.", "conin$.m4a" and "LPT9.mp3").
bool IsWindowsDeviceName(const std::string& fileName);

// From -o, resolved by the system's rules: an existing folder takes one name per input (the
// title tag for one input, else the input's file name); anything else is the name of the
// one output. False with error, a usage error for the user, when -o does not fit the inputs
// (several inputs, or a trailing separator, and no existing folder), a name is not valid
// UTF-8, two inputs meet in one name as the system compares names, an input is a file that
// an encode writes or removes (an output, its working file, the optimisation pass's
// temporary files beside it), or a name is longer than the plug-ins take.
bool NameOutputs(const std::vector<std::string>& inputs, const std::string& output,
                 const TagOptions& tags, const std::string& extension,
                 std::vector<std::string>& bases, std::string& error);

}  // namespace riplhost
