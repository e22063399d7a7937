// The tests' outside judge of tags and boxes: mutagen, run as mutagen_judge.py beside this
// header, and its report read back. The report's format is described in the script.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testcommon {

// One field of a report line: a JSON value.
struct JudgeField {
    enum class Kind { Null, Boolean, Number, Text, List, Object };
    Kind kind = Kind::Null;
    std::string text;               // a text in UTF-8; a number or boolean as written
    std::vector<JudgeField> items;  // a list's values
    std::vector<std::pair<std::string, JudgeField>> members;  // an object's members, in order
    std::string json;                                         // the field as the judge wrote it

    // The object's member of that name; null when it has none.
    const JudgeField* Member(const std::string& name) const;
    // A list's values as texts.
    std::vector<std::string> Texts() const;
};

struct JudgeLine {
    std::string fact;
    std::vector<JudgeField> fields;

    // The fields as the judge wrote them, separated by one blank: "TIT2" {"enc": 3} "Song".
    std::string Json() const;
};

struct JudgeReport {
    int status = -1;  // the judge's exit status: 0 when it could read the file
    std::vector<JudgeLine> lines;

    // Every line of the fact, in the judge's order.
    std::vector<const JudgeLine*> All(const std::string& fact) const;
    // The fact's first line; null when the judge reported none.
    const JudgeLine* First(const std::string& fact) const;
    // The fact's first line whose field at that index has that text; null when none has.
    const JudgeLine* Where(const std::string& fact, std::size_t field,
                           const std::string& text) const;
    // The first field's text of the fact's first line; empty when the judge reported none.
    std::string Value(const std::string& fact) const;
    // The texts of the list in the first field of the fact's first line; empty when none.
    std::vector<std::string> List(const std::string& fact) const;
    // The 'item' line of mutagen's key ("\u00A9nam", "----:mean:name"); null when none.
    const JudgeLine* Item(const std::string& key) const;
};

// Runs the judge with Debian's own /usr/bin/python3 (the one with python3-mutagen);
// kind is "mp4", "mp4-digest" (long byte strings as their size and SHA-1) or "id3".
JudgeReport RunMutagenJudge(const std::string& kind, const std::filesystem::path& file);

// The report in the judge's output; a line that does not read fails the test.
std::vector<JudgeLine> ParseJudgeOutput(const std::string& output);

std::filesystem::path MutagenJudgeScript();

}  // namespace testcommon
