// Stand-in for the Dolby Pulse metadata library: a table of sessions, each counting the
// access units it is fed and describing the encode in a box of our own (dp4pcmeta.h).
#include "dp4pcmeta/dp4pcmeta.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// Written at bytes 8 to 23 of every box, straight after the 'uuid' type.
const uint8_t DP4PCMETA_EXTENDED_TYPE[16] = {0xa9, 0x9b, 0x38, 0x8e, 0x06, 0x94, 0x4f, 0xcd,
                                             0xa9, 0xd6, 0xb0, 0xff, 0x5f, 0x1f, 0x77, 0xbc};

namespace {

constexpr uint8_t PayloadVersion = 1;
// Texts are cut to this many bytes so that the single length byte written by BoxWriter::Text can
// hold their size.
constexpr size_t MaxTextBytes = 255;

// State for one handle; hasMetadata stays false until DP4PCMETA_SetMetadata succeeds, and
// DP4PCMETA_GetUdtaUuidAtom refuses to render before then.
struct Session {
    std::string applicationText;
    uint64_t accessUnits = 0;
    uint64_t bytes = 0;
    bool hasMetadata = false;
    HeAacEncoderConfig config{};
    PulseMetadata metadata{};
    std::string encoderVersion;
};

// One lock for the table and every session in it: each call is short, and a session is
// never reached without it.
std::mutex tableLock;
// Owns every open session; erasing an entry destroys its session.
std::unordered_map<int, std::unique_ptr<Session>> sessions;
// The most recently issued handle; DP4PCMETA_Open advances it under tableLock.
int lastHandle = 0;

// Callers must hold tableLock; an unknown handle, including 0, gives nullptr.
Session* Find(int handle)
{
    const auto found = sessions.find(handle);
    return found == sessions.end() ? nullptr : found->second.get();
}

// strnlen never reads past MaxTextBytes, so a 300-byte text keeps its first 255 bytes and an
// unterminated buffer of at least 255 bytes is still read safely; null gives an empty string.
std::string KeptText(const char* text)
{
    if (!text)
        return {};
    return std::string(text, strnlen(text, MaxTextBytes));
}

// Appends big-endian values to a caller's vector, which must outlive the writer.
class BoxWriter {
public:
    explicit BoxWriter(std::vector<uint8_t>& out) : out_(out) { }
    void U8(uint8_t value) { out_.push_back(value); }
    void U32(uint32_t value)
    {
        // Most significant byte first: 0x01020304 becomes 01 02 03 04.
        for (int shift = 24; shift >= 0; shift -= 8)
            out_.push_back(static_cast<uint8_t>(value >> shift));
    }
    void U64(uint64_t value)
    {
        U32(static_cast<uint32_t>(value >> 32));
        U32(static_cast<uint32_t>(value));
    }
    // Writes the IEEE-754 bit pattern, so 1.0f becomes 3F 80 00 00.
    void F32(float value) { U32(std::bit_cast<uint32_t>(value)); }
    void Bytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), bytes, bytes + size);
    }
    void Text(const std::string& text)
    {
        // The cast is lossless only because every text passed here came through KeptText.
        U8(static_cast<uint8_t>(text.size()));
        Bytes(text.data(), text.size());
    }

private:
    std::vector<uint8_t>& out_;
};

// The write order must match the layout in dp4pcmeta.h field by field; reordering these calls
// changes the format.
std::vector<uint8_t> RenderBox(const Session& session)
{
    std::vector<uint8_t> box;
    BoxWriter writer(box);
    writer.U32(0);  // size, set below
    writer.Bytes("uuid", 4);
    writer.Bytes(DP4PCMETA_EXTENDED_TYPE, sizeof(DP4PCMETA_EXTENDED_TYPE));
    writer.U8(PayloadVersion);
    writer.U32(session.config.bitRate);
    writer.U32(session.config.outputChannels);
    writer.U32(session.config.codingMode);
    writer.U32(session.config.notDolbyPulse);
    writer.U32(session.config.sampleRate);
    writer.U32(session.metadata.encoderDelay);
    writer.F32(session.metadata.trackGain);
    writer.F32(session.metadata.trackPeak);
    // The box field is 32 bits wide, so counts above UINT32_MAX are written as UINT32_MAX.
    writer.U32(static_cast<uint32_t>(std::min<uint64_t>(session.accessUnits, UINT32_MAX)));
    writer.U64(session.bytes);
    writer.Text(session.applicationText);
    writer.Text(session.encoderVersion);
    // The box is 71 + a + v bytes, for example 74 for a 3-byte application text and an empty
    // version. That size is patched big-endian over the placeholder.
    const uint32_t size = static_cast<uint32_t>(box.size());
    for (int i = 0; i < 4; ++i)
        box[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    return box;
}

}  // namespace

int DP4PCMETA_Open(int* handle, const char* applicationText)
{
    if (!handle)
        return DP4PCMETA_INVALID_ARGUMENT;
    *handle = 0;
    try {
        // Allocating before the lock keeps other callers from waiting on memory allocation.
        auto session = std::make_unique<Session>();
        session->applicationText = KeptText(applicationText);
        std::lock_guard<std::mutex> hold(tableLock);
        // Handles are positive and not reused while the table holds them.
        do {
            // Wraps from INT_MAX back to 1, so 0 and negative values are never issued; the loop
            // skips any handle still in the table.
            lastHandle = lastHandle == INT_MAX ? 1 : lastHandle + 1;
        } while (sessions.count(lastHandle) != 0);
        sessions.emplace(lastHandle, std::move(session));
        *handle = lastHandle;
    } catch (const std::bad_alloc&) {
        return DP4PCMETA_OUT_OF_MEMORY;
    }
    return DP4PCMETA_OK;
}

int DP4PCMETA_FeedFrame(int handle, const void* accessUnit, int bytes)
{
    // Checked before taking the lock, so a bad call never contends for the lock.
    if (!accessUnit || bytes <= 0)
        return DP4PCMETA_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> hold(tableLock);
    Session* session = Find(handle);
    if (!session)
        return DP4PCMETA_UNKNOWN_HANDLE;
    ++session->accessUnits;
    session->bytes += static_cast<uint64_t>(bytes);
    return DP4PCMETA_OK;
}

int DP4PCMETA_SetMetadata(int handle, const HeAacEncoderConfig* config,
                          const PulseMetadata* metadata, const char* encoderVersion)
{
    if (!config || !metadata)
        return DP4PCMETA_INVALID_ARGUMENT;
    try {
        // Copied before locking, so an allocation failure leaves the session's previous metadata
        // intact.
        std::string version = KeptText(encoderVersion);
        std::lock_guard<std::mutex> hold(tableLock);
        Session* session = Find(handle);
        if (!session)
            return DP4PCMETA_UNKNOWN_HANDLE;
        session->config = *config;
        session->metadata = *metadata;
        session->encoderVersion = std::move(version);
        session->hasMetadata = true;
    } catch (const std::bad_alloc&) {
        return DP4PCMETA_OUT_OF_MEMORY;
    }
    return DP4PCMETA_OK;
}

int DP4PCMETA_GetUdtaUuidAtom(int handle, void* buffer, int capacity, int* size)
{
    if (!buffer || !size || capacity < 0)
        return DP4PCMETA_INVALID_ARGUMENT;
    std::vector<uint8_t> box;
    try {
        std::lock_guard<std::mutex> hold(tableLock);
        Session* session = Find(handle);
        if (!session)
            return DP4PCMETA_UNKNOWN_HANDLE;
        if (!session->hasMetadata)
            return DP4PCMETA_NO_METADATA;
        // Rendered under the lock so the counters are consistent; the copy into the caller's
        // buffer happens after the lock is released.
        box = RenderBox(*session);
    } catch (const std::bad_alloc&) {
        return DP4PCMETA_OUT_OF_MEMORY;
    }
    // On this path the buffer is left untouched, and the caller can retry with a capacity of
    // *size.
    if (box.size() > static_cast<size_t>(capacity)) {
        *size = static_cast<int>(box.size());
        return DP4PCMETA_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, box.data(), box.size());
    *size = static_cast<int>(box.size());
    return DP4PCMETA_OK;
}

int DP4PCMETA_Close(int* handle)
{
    if (!handle)
        return DP4PCMETA_INVALID_ARGUMENT;
    std::unique_ptr<Session> ending;
    {
        std::lock_guard<std::mutex> hold(tableLock);
        const auto found = sessions.find(*handle);
        if (found == sessions.end())
            return DP4PCMETA_UNKNOWN_HANDLE;
        // Moving the session out lets it be destroyed after the lock is released.
        ending = std::move(found->second);
        sessions.erase(found);
    }
    *handle = 0;
    return DP4PCMETA_OK;
}
