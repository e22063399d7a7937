// Where each input of an encode is written: the absolute output path without extension
// that the plug-in gets, checked before anything is loaded or written.
#pragma once

#include <string>
#include <vector>

#include "tag_options.h"

namespace riplhost {

// A title as a file name: each character no file name here may hold becomes '_'.
std::string SafeFileName(std::string name);

// From -o: an existing folder takes one name per input (the title tag for one input, else
// the input's file name); anything else is the name of the one output. False with error,
// a usage error for the user, when -o does not fit the inputs, a name is not valid UTF-8,
// two inputs meet in one name, an output or its working file is an input, or a name is
// longer than the plug-ins take.
bool NameOutputs(const std::vector<std::string>& inputs, const std::string& output,
                 const TagOptions& tags, const std::string& extension,
                 std::vector<std::string>& bases, std::string& error);

}  // namespace riplhost
