// The tag object behind ID3Helper: values by key, each a 32-bit number, a float, a
// UTF-8 text or a byte string. Setting a key replaces its earlier value of any kind.
//
// A byte string (a cover of many megabytes) is one immutable block with a reference count,
// shared by every tag object that holds it and every caller that reads it: a copy of the
// tag object and a read of the value take no memory for the bytes, so a value held is never
// lost to a lack of memory on its way out.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <variant>

#include "riplbase.h"

namespace {

// The block's header; the bytes follow it at BytesOffset, so that ID3Helper_FreeBinary finds
// the block from the address it handed out.
struct BinaryBlock {
    std::atomic<std::size_t> references;
    uint32_t size;
};

constexpr std::size_t BytesOffset = (sizeof(BinaryBlock) + alignof(std::max_align_t) - 1) /
                                    alignof(std::max_align_t) * alignof(std::max_align_t);

uint8_t* BytesOf(BinaryBlock* block)
{
    return reinterpret_cast<uint8_t*>(block) + BytesOffset;
}

BinaryBlock* BlockOf(uint8_t* bytes)
{
    return reinterpret_cast<BinaryBlock*>(bytes - BytesOffset);
}

void Release(BinaryBlock* block) noexcept
{
    if (block && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~BinaryBlock();
        ::operator delete(block);
    }
}

// A reference to one block, or to none for the empty byte string. Copying shares the block.
class SharedBytes {
public:
    SharedBytes() = default;
    // A new block holding a copy of the bytes; without a block when memory runs out.
    static SharedBytes CopyOf(const uint8_t* data, uint32_t size)
    {
        SharedBytes bytes;
        void* memory = ::operator new(BytesOffset + size, std::nothrow);
        if (!memory)
            return bytes;
        bytes.block_ = new (memory) BinaryBlock{{1}, size};
        std::memcpy(BytesOf(bytes.block_), data, size);
        return bytes;
    }
    SharedBytes(const SharedBytes& other) noexcept : block_(other.block_) { Hold(); }
    SharedBytes(SharedBytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) { }
    SharedBytes& operator=(SharedBytes other) noexcept
    {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedBytes() { Release(block_); }

    BinaryBlock* block() const { return block_; }
    // One more reference for a caller, who gives it back with ID3Helper_FreeBinary.
    uint8_t* HandOut() const
    {
        Hold();
        return BytesOf(block_);
    }

private:
    void Hold() const noexcept
    {
        if (block_)
            block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    BinaryBlock* block_ = nullptr;
};

}  // namespace

struct ID3Helper {
    using Value = std::variant<uint32_t, float, std::string, SharedBytes>;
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
    const SharedBytes* value = Find<SharedBytes>(tags, key);
    if (!value || !size)
        return nullptr;
    if (!value->block()) {
        *size = 0;
        return emptyBinary;
    }
    *size = value->block()->size;
    return value->HandOut();
}

void ID3Helper_FreeBinary(uint8_t* data)
{
    if (data && data != emptyBinary)
        Release(BlockOf(data));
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
    if (size == 0)
        return Set(tags, key, SharedBytes());
    SharedBytes bytes = SharedBytes::CopyOf(data, size);
    return bytes.block() && Set(tags, key, std::move(bytes));
}
}
