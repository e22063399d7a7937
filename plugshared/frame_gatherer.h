// PCM framing shared by both plug-ins: the host's pieces, of any length, are gathered
// into whole encoder frames in one buffer owned by the encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the encoder did with one full frame.
struct FrameOutcome {
    bool ok;                 // false stops the gathering: GatherFrames returns false
    uint32_t consumedBytes;  // bytes of the frame taken; a tail not taken starts the next frame
};

// Appends `bytes` of pcm at `fill`; each time the frame is full, calls encodeFull(), which
// encodes frame[0, frameBytes). Returns false as soon as encodeFull reports a failure (fill
// then still counts the full frame).
template <typename EncodeFull>
bool GatherFrames(uint8_t* frame, uint32_t frameBytes, uint32_t& fill, const uint8_t* pcm,
                  std::size_t bytes, EncodeFull&& encodeFull)
{
    while (bytes > 0) {
        const std::size_t room = frameBytes - fill;
        if (bytes < room) {
            std::memcpy(frame + fill, pcm, bytes);
            fill += static_cast<uint32_t>(bytes);
            return true;
        }
        std::memcpy(frame + fill, pcm, room);
        pcm += room;
        bytes -= room;
        fill = frameBytes;
        const FrameOutcome outcome = encodeFull();
        if (!outcome.ok)
            return false;
        // An encoder that takes nothing of a full frame would stall the stream; its frame
        // is dropped so that the input keeps moving.
        if (outcome.consumedBytes == 0 || outcome.consumedBytes >= frameBytes) {
            fill = 0;
        } else {
            fill = frameBytes - outcome.consumedBytes;
            std::memmove(frame, frame + outcome.consumedBytes, fill);
        }
    }
    return true;
}
