// The extended dialog template (DLGTEMPLATEEX) as a dialog resource holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win32layer {

// A class, menu or text field: an ordinal (0xFFFF, id) or a zero-terminated UTF-16 text.
struct TemplateField {
    int ordinal = -1;  // -1 for text (empty text when the field was absent)
    std::u16string text;
};

struct DialogItemTemplate {
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    TemplateField windowClass;
    TemplateField title;
    std::vector<uint8_t> creationData;
};

struct DialogTemplate {
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    TemplateField menu;
    TemplateField windowClass;
    std::u16string title;
    bool hasFont = false;  // DS_SETFONT: the five font fields follow
    uint16_t pointSize = 0;
    uint16_t weight = 0;
    uint8_t italic = 0;
    uint8_t charset = 0;
    std::u16string typeface;
    std::vector<DialogItemTemplate> items;
};

// False when the bytes are no well-formed extended template: another version or
// signature, a field or an item reaching past the end, an unterminated text, a
// negative size, or bytes left after the last item beyond its DWORD padding.
bool ParseDialogTemplate(const uint8_t* bytes, size_t size, DialogTemplate& dialog);

}  // namespace win32layer
