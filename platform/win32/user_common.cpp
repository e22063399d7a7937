// The pieces the window, drawing and resource parts of the layer share.
#include <atomic>
#include <cstring>
#include <new>

#include "win32/user_objects.h"

namespace win32layer {

std::mutex& UserLock()
{
    // Never destroyed: windows may still be destroyed from static finalisers.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

uintptr_t NextUserHandle()
{
    // Even numbers well above the small integers that ids and ordinals use.
    static std::atomic<uintptr_t> next{0x10000};
    return next.fetch_add(2);
}

bool Surface::Reset(int newWidth, int newHeight, bool newTopDown)
{
    // A window can be moved to any size; its surface stays within what memory allows.
    constexpr int64_t MostPixels = int64_t{1} << 26;
    width = 0;
    height = 0;
    topDown = newTopDown;
    pixels.clear();
    if (newWidth < 0 || newHeight < 0 || int64_t{newWidth} * newHeight > MostPixels)
        return false;
    try {
        pixels.assign(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight) * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width = newWidth;
    height = newHeight;
    return true;
}

void Surface::Fill(uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha)
{
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        pixels[i] = blue;
        pixels[i + 1] = green;
        pixels[i + 2] = red;
        pixels[i + 3] = alpha;
    }
}

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
        char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace win32layer

extern "C" int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    int64_t product = int64_t{number} * numerator;
    // Round half away from zero on the magnitudes, then give the sign back.
    bool negative = (product < 0) != (denominator < 0);
    uint64_t magnitude =
        product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    uint64_t divisor = denominator < 0
                           ? 0 - static_cast<uint64_t>(static_cast<int64_t>(denominator))
                           : static_cast<uint64_t>(denominator);
    uint64_t quotient = (magnitude + divisor / 2) / divisor;
    if (!negative && quotient > static_cast<uint64_t>(INT32_MAX))
        return -1;
    if (negative && quotient > static_cast<uint64_t>(INT32_MAX) + 1)
        return -1;
    return negative ? static_cast<int>(-static_cast<int64_t>(quotient))
                    : static_cast<int>(quotient);
}
