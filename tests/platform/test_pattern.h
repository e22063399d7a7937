// The small bitmap the layer's tests compile into their resources: 4×3 pixels of
// straight (not premultiplied) alpha, rows listed from the top.
#pragma once

#include <cstdint>

namespace test_pattern {

constexpr int PatternWidth = 4;
constexpr int PatternHeight = 3;

struct Pixel {
    uint8_t blue, green, red, alpha;
};

// Opaque and transparent corners, partly transparent pixels in between, so that both
// the row order and every channel show.
constexpr Pixel Pixels[PatternHeight][PatternWidth] = {
    {{0, 0, 0, 255}, {255, 255, 255, 128}, {10, 20, 30, 64}, {0, 0, 255, 255}},
    {{255, 0, 0, 255}, {0, 255, 0, 0}, {200, 100, 50, 200}, {1, 2, 3, 4}},
    {{0, 0, 0, 0}, {90, 80, 70, 255}, {255, 255, 255, 255}, {40, 50, 60, 1}},
};

}  // namespace test_pattern
