// The item codes the reader knows under 'ilst', with the children each expects.
#include <cstring>

#include "mp4_atoms.h"

namespace {

struct ItemCodes {
    const char* codes;     // four bytes each
    bool mandatory;
    bool onlyOne;
};

// The items the reader knows under 'ilst', with what their one 'data' box may be.
const ItemCodes kItemCodes[] = {
    {"\xA9" "ART\xA9wrt\xA9" "alb\xA9" "day\xA9too\xA9gen\xA9grp\xA9url\xA9" "enc", true, true},
    {"aARTakIDapIDatIDcnIDcpildiskpgapplIDpopmpurdrtngsfIDstiktmpotrkn", true, true},
    {"gnregeID", false, true},
    {"covr", true, false},
};

} // namespace

bool MP4IsItemCode(const char* type)
{
    if (std::memcmp(type, "----", 4) == 0)
        return true;
    for (const ItemCodes& group : kItemCodes) {
        for (const char* code = group.codes; *code; code += 4) {
            if (std::memcmp(code, type, 4) == 0)
                return true;
        }
    }
    return false;
}

void MP4ExpectItemChildren(const char* type, std::vector<MP4ExpectedChild>* expected)
{
    auto expect = [&](const char* child, bool mandatory, bool onlyOne) {
        MP4ExpectedChild entry{};
        std::memcpy(entry.type, child, 4);
        entry.mandatory = mandatory;
        entry.onlyOne = onlyOne;
        expected->push_back(entry);
    };
    if (std::memcmp(type, "----", 4) == 0) {
        expect("mean", true, true);
        expect("name", true, true);
        expect("data", true, true);
        return;
    }
    for (const ItemCodes& group : kItemCodes) {
        for (const char* code = group.codes; *code; code += 4) {
            if (std::memcmp(code, type, 4) == 0) {
                expect("data", group.mandatory, group.onlyOne);
                return;
            }
        }
    }
    expect("data", true, true);
}
