// Runs the mutagen judge (Debian's own python3) on a file and returns its lines.
#pragma once

#include <cstdio>
#include <set>
#include <string>

// Runs the script in the given mode on the path and collects each output line into a set, so line
// order and repeated lines do not matter. If the pipe cannot open, the set is empty and status is
// left unchanged.
inline std::set<std::string> MutagenLines(const char* which, const std::string& path, int* status = nullptr)
{
    // 2>&1 folds the script's error output into the same lines, so a failure shows up as
    // unexpected entries in the set.
    const std::string command = std::string("/usr/bin/python3 '") + ID3_DUMP_SCRIPT + "' " + which + " '" + path + "' 2>&1";
    std::set<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.insert(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // Keeps a last line that has no trailing newline.
    if (!line.empty()) lines.insert(line);
    const int result = pclose(pipe);
    if (status != nullptr) *status = result;
    return lines;
}
