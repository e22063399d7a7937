// The tag object behind ID3Helper: values by key, each a 32-bit number, a float, a
// UTF-8 text or a byte string. Setting a key replaces its earlier value of any kind.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "riplbase.h"

struct ID3Helper {
    using Value = std::variant<uint32_t, float, std::string, std::vector<uint8_t>>;
    std::map<std::string, Value, std::less<>> values;
};

namespace {

template <typename T>
const T* Find(const ID3Helper* tags, const char* key)
{
    if (!tags || !key)
        return nullptr;
    auto it = tags->values.find(std::string_view(key));
    if (it == tags->values.end())
        return nullptr;
    return std::get_if<T>(&it->second);
}

template <typename T>
bool Set(ID3Helper* tags, const char* key, T&& value)
{
    if (!tags || !key)
        return false;
    try {
        tags->values.insert_or_assign(std::string(key), ID3Helper::Value(std::forward<T>(value)));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// An empty byte string is handed out as this address, which owns nothing, so a caller
// that never releases empty data leaks nothing.
uint8_t emptyBinary[1];

}  // namespace

extern "C" {

ID3Helper* ID3Helper_Create(void)
{
    return new (std::nothrow) ID3Helper;
}

ID3Helper* ID3Helper_Copy(const ID3Helper* tags)
{
    if (!tags)
        return nullptr;
    try {
        auto copy = std::make_unique<ID3Helper>();
        // Each value is made anew from what it holds rather than copied as a variant: the
        // C++ library of GCC 12 frees a value it never made when a variant's copy runs out
        // of memory.
        for (const auto& [key, value] : tags->values) {
            copy->values.emplace_hint(
                copy->values.end(), key,
                std::visit([](const auto& held) { return ID3Helper::Value(held); }, value));
        }
        return copy.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ID3Helper_Free(ID3Helper* tags)
{
    delete tags;
}

uint32_t ID3Helper_GetDword(const ID3Helper* tags, const char* key)
{
    const uint32_t* value = Find<uint32_t>(tags, key);
    return value ? *value : 0;
}

const char* ID3Helper_GetStr(const ID3Helper* tags, const char* key)
{
    const std::string* value = Find<std::string>(tags, key);
    return value ? value->c_str() : nullptr;
}

float ID3Helper_GetFloat(const ID3Helper* tags, const char* key)
{
    const float* value = Find<float>(tags, key);
    return value ? *value : std::nanf("");
}

bool ID3Helper_IsNaN(float value)
{
    return std::isnan(value);
}

uint8_t* ID3Helper_GetBinary(const ID3Helper* tags, const char* key, uint32_t* size)
{
    const std::vector<uint8_t>* value = Find<std::vector<uint8_t>>(tags, key);
    if (!value || !size)
        return nullptr;
    if (value->empty()) {
        *size = 0;
        return emptyBinary;
    }
    auto* copy = static_cast<uint8_t*>(std::malloc(value->size()));
    if (!copy)
        return nullptr;
    std::memcpy(copy, value->data(), value->size());
    *size = static_cast<uint32_t>(value->size());
    return copy;
}

void ID3Helper_FreeBinary(uint8_t* data)
{
    if (data != emptyBinary)
        std::free(data);
}

bool ID3Helper_SetDword(ID3Helper* tags, const char* key, uint32_t value)
{
    return Set(tags, key, value);
}

bool ID3Helper_SetStr(ID3Helper* tags, const char* key, const char* utf8)
{
    if (!utf8)
        return false;
    return Set(tags, key, std::string(utf8));
}

bool ID3Helper_SetFloat(ID3Helper* tags, const char* key, float value)
{
    return Set(tags, key, value);
}

bool ID3Helper_SetBinary(ID3Helper* tags, const char* key, const uint8_t* data, uint32_t size)
{
    if (!data && size)
        return false;
    try {
        return Set(tags, key, std::vector<uint8_t>(data, data + size));
    } catch (const std::bad_alloc&) {
        return false;
    }
}
}
