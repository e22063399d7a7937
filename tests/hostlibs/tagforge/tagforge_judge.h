// The ID3 tags of a file as the shared mutagen judge reads them, one frame a line:
// "ID<TAB>field<TAB>field...", texts written as Python's ascii() writes them (so tabs,
// newlines and non-ASCII characters survive), and "version<TAB>2.x" for an ID3v2 tag.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "common/mutagen_judge.h"

namespace tagforge_judge {

// A text as a Python literal of ASCII characters, as ascii() gives it.
inline std::string PythonAscii(const std::string& utf8)
{
    const char quote =
        utf8.find('\'') != std::string::npos && utf8.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int i = 1; i < length && at + i < utf8.size(); ++i)
            c = (c << 6) | (static_cast<uint8_t>(utf8[at + i]) & 0x3F);
        at += length;
        char escaped[16];
        if (c == '\\' || c == static_cast<uint32_t>(quote)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(escaped, sizeof escaped,
                          c < 0x100     ? "\\x%02x"
                          : c < 0x10000 ? "\\u%04x"
                                        : "\\U%08x",
                          c);
            out += escaped;
        }
    }
    return out + quote;
}

// One frame of the judge's report in the line form above.
inline std::string FrameLine(const testcommon::JudgeLine& frame)
{
    std::string line = frame.fields[0].text;
    for (const auto& [name, value] : frame.fields[1].members) {
        if (name == "unexpected")
            line += "\tunexpected";
        else if (name == "desc" || name == "email")
            line += "\t" + name + "=" + PythonAscii(value.text);
        else
            line += "\t" + name + "=" + value.text;
    }
    if (frame.fields[2].kind == testcommon::JudgeField::Kind::Text)
        line += "\t" + PythonAscii(frame.fields[2].text);
    return line;
}

}  // namespace tagforge_judge

// which: "v2" for the ID3v2 tag at the start of the file, "v1" for the ID3v1 tag at its end.
// Without that tag the one line is "no ID3v2 tag" or "no ID3v1 tag" and *status is not 0.
inline std::set<std::string> MutagenLines(const char* which, const std::string& path,
                                          int* status = nullptr)
{
    const testcommon::JudgeReport report = testcommon::RunMutagenJudge("id3", path);
    const bool v2 = std::string(which) == "v2";
    std::set<std::string> lines;
    int result = report.status;
    const testcommon::JudgeLine* present = report.First(v2 ? "id3v2_size" : "id3v1_present");
    if (result == 0 && present && present->fields[0].text != "0" &&
        present->fields[0].text != "false") {
        if (const testcommon::JudgeLine* version = report.First("id3v2_version"); v2 && version)
            lines.insert("version\t" + version->fields[0].text);
        for (const testcommon::JudgeLine* frame : report.All(v2 ? "id3v2_frame" : "id3v1_frame"))
            lines.insert(tagforge_judge::FrameLine(*frame));
    } else if (result == 0) {
        lines.insert(v2 ? "no ID3v2 tag" : "no ID3v1 tag");
        result = 1;
    }
    if (status != nullptr)
        *status = result;
    return lines;
}
