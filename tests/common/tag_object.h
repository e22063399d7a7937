// A host tag object owned by a test, released with the holder; the setters chain.
// Programs that include this link the host's tag library (riplbase).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "riplbase.h"

namespace testcommon {

class TagObject {
public:
    TagObject() : tags_(ID3Helper_Create()) { }
    // Takes over an object the library made, such as ID3Helper_Copy's.
    explicit TagObject(ID3Helper* adopted) : tags_(adopted) { }
    ~TagObject() { ID3Helper_Free(tags_); }
    TagObject(const TagObject&) = delete;
    TagObject& operator=(const TagObject&) = delete;

    ID3Helper* get() const { return tags_; }

    TagObject& Dword(const char* key, uint32_t value)
    {
        ID3Helper_SetDword(tags_, key, value);
        return *this;
    }
    TagObject& Str(const char* key, const std::string& text)
    {
        ID3Helper_SetStr(tags_, key, text.c_str());
        return *this;
    }
    TagObject& Float(const char* key, float value)
    {
        ID3Helper_SetFloat(tags_, key, value);
        return *this;
    }
    TagObject& Binary(const char* key, const std::vector<uint8_t>& bytes)
    {
        ID3Helper_SetBinary(tags_, key, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return *this;
    }

private:
    ID3Helper* tags_;
};

}  // namespace testcommon
