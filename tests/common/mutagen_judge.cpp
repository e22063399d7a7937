/*
 * Reads back the report of the mutagen judge script. RunMutagenJudge runs the script and passes
 * its output to ParseJudgeOutput. ParseJudgeOutput splits each output line at tabs into a fact
 * name and fields, and reads each field with JsonReader into a JudgeField tree. JudgeReport's
 * lookups then walk the lines in the judge's order and answer the first match or every match.
 * Parsing is driven by the caller; no state is shared between readers.
 */
#include "mutagen_judge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "command.h"

namespace testcommon {

namespace {

// Encodes one code point as UTF-8 in one to four bytes, chosen by its size; for example, 0xE9
// becomes 0xC3 then 0xA9.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads the JSON the judge writes (json.dumps); throws on anything else.
class JsonReader {
public:
    // text_ keeps only a reference, so the text must outlive the reader; ParseJudgeOutput uses
    // each reader within one expression.
    explicit JsonReader(const std::string& text) : text_(text) { }

    // A field must be exactly one value; only blanks may follow it.
    JudgeField Whole()
    {
        JudgeField field = Value();
        Space();
        if (at_ != text_.size())
            Fail("text after the value");
        return field;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error(what + " at " + std::to_string(at_) + " in " + text_);
    }
    // Skips only blanks and newlines, which is all the judge's separators ", " and ": " put
    // between tokens.
    void Space()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n'))
            ++at_;
    }
    // Skips blanks first, so callers can test for a delimiter wherever blanks may stand.
    bool Take(char c)
    {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Take(c))
            Fail(std::string("no '") + c + "'");
    }

    // Dispatches on the first character; lists and objects recurse into Value for each element and
    // stop at the first place without a comma.
    JudgeField Value()
    {
        Space();
        const std::size_t start = at_;
        JudgeField field;
        if (at_ >= text_.size())
            Fail("no value");
        const char c = text_[at_];
        if (c == '"') {
            field.kind = JudgeField::Kind::Text;
            field.text = String();
        } else if (c == '[') {
            field.kind = JudgeField::Kind::List;
            ++at_;
            if (!Take(']')) {
                do
                    field.items.push_back(Value());
                while (Take(','));
                Expect(']');
            }
        } else if (c == '{') {
            field.kind = JudgeField::Kind::Object;
            ++at_;
            if (!Take('}')) {
                do {
                    // String does not skip blanks itself, so the blank after "{" or ", " is
                    // skipped here before the member name.
                    Space();
                    std::string name = String();
                    Expect(':');
                    field.members.emplace_back(std::move(name), Value());
                } while (Take(','));
                Expect('}');
            }
        } else if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
            field.kind = JudgeField::Kind::Boolean;
            at_ += c == 't' ? 4 : 5;
            field.text = text_.substr(start, at_ - start);
        } else if (text_.compare(at_, 4, "null") == 0) {
            at_ += 4;
        } else {
            field.kind = JudgeField::Kind::Number;
            // A number is the longest run of those characters, kept as written and not converted;
            // an empty run means the character starts no known value.
            while (at_ < text_.size() &&
                   std::string("+-0123456789.eE").find(text_[at_]) != std::string::npos)
                ++at_;
            if (at_ == start)
                Fail("no value");
            field.text = text_.substr(start, at_ - start);
        }
        // json spans from the value's first character to its end, nested values included, so
        // JudgeLine::Json can show the field as the judge wrote it.
        field.json = text_.substr(start, at_ - start);
        return field;
    }

    uint32_t Hex4()
    {
        if (at_ + 4 > text_.size())
            Fail("short \\u escape");
        const uint32_t value = static_cast<uint32_t>(std::stoul(text_.substr(at_, 4), nullptr, 16));
        at_ += 4;
        return value;
    }

    // Decodes one quoted text. It is called with at_ on the opening quote and leaves at_ just past
    // the closing quote.
    std::string String()
    {
        if (at_ >= text_.size() || text_[at_] != '"')
            Fail("no text");
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= text_.size())
                Fail("unended text");
            const char c = text_[at_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                Fail("unended escape");
            const char e = text_[at_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                uint32_t code = Hex4();
                if (code >= 0xD800 && code < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
                    at_ += 2;
                    const uint32_t low = Hex4();
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, code);
                break;
            }
            // Any other escaped character stands for itself.
            default:
                out += e;
                break;  // \" \\ \/
            }
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

// Answers the first member of that name, in the judge's order.
const JudgeField* JudgeField::Member(const std::string& name) const
{
    for (const auto& [memberName, value] : members) {
        if (memberName == name)
            return &value;
    }
    return nullptr;
}

std::vector<std::string> JudgeField::Texts() const
{
    std::vector<std::string> texts;
    for (const JudgeField& item : items)
        texts.push_back(item.text);
    return texts;
}

std::string JudgeLine::Json() const
{
    std::string joined;
    for (const JudgeField& field : fields)
        joined += (joined.empty() ? "" : " ") + field.json;
    return joined;
}

std::vector<const JudgeLine*> JudgeReport::All(const std::string& fact) const
{
    std::vector<const JudgeLine*> found;
    for (const JudgeLine& line : lines) {
        if (line.fact == fact)
            found.push_back(&line);
    }
    return found;
}

const JudgeLine* JudgeReport::First(const std::string& fact) const
{
    for (const JudgeLine& line : lines) {
        if (line.fact == fact)
            return &line;
    }
    return nullptr;
}

// A line with too few fields is passed over, not treated as a failure.
const JudgeLine* JudgeReport::Where(const std::string& fact, std::size_t field,
                                    const std::string& text) const
{
    for (const JudgeLine& line : lines) {
        if (line.fact == fact && field < line.fields.size() && line.fields[field].text == text)
            return &line;
    }
    return nullptr;
}

std::string JudgeReport::Value(const std::string& fact) const
{
    const JudgeLine* line = First(fact);
    // Empty both when the fact is missing and when its first line has no fields.
    return line && !line->fields.empty() ? line->fields[0].text : std::string();
}

std::vector<std::string> JudgeReport::List(const std::string& fact) const
{
    const JudgeLine* line = First(fact);
    return line && !line->fields.empty() ? line->fields[0].Texts() : std::vector<std::string>();
}

const JudgeLine* JudgeReport::Item(const std::string& key) const
{
    // mutagen's key is the item line's fourth field (index 3).
    return Where("item", 3, key);
}

std::vector<JudgeLine> ParseJudgeOutput(const std::string& output)
{
    std::vector<JudgeLine> lines;
    std::istringstream in(output);
    std::string text;
    while (std::getline(in, text)) {
        JudgeLine line;
        std::istringstream fields(text);
        // The fact is everything before the first tab; a line without tabs gives a fact with no
        // fields.
        std::getline(fields, line.fact, '\t');
        try {
            for (std::string field; std::getline(fields, field, '\t');)
                line.fields.push_back(JsonReader(field).Whole());
        } catch (const std::exception& error) {
            // A line with any unreadable field is dropped as a whole and the test is marked
            // failed, but parsing goes on with the next line.
            ADD_FAILURE() << "the judge's line does not read: " << text << "\n" << error.what();
            continue;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::filesystem::path MutagenJudgeScript()
{
    // The path is compiled in as MUTAGEN_JUDGE_SCRIPT.
    return MUTAGEN_JUDGE_SCRIPT;
}

JudgeReport RunMutagenJudge(const std::string& kind, const std::filesystem::path& file)
{
    // kind goes into the command as written; only the script and the file are quoted.
    const CommandResult run = RunCommand("/usr/bin/python3 " + Quote(MutagenJudgeScript()) + " " +
                                         kind + " " + Quote(file));
    JudgeReport report;
    report.status = run.status;
    report.lines = ParseJudgeOutput(run.output);
    return report;
}

}  // namespace testcommon
