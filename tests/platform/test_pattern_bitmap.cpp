// Writes the test pattern as a .bmp file for the tests' resource script: a 32-bit
// uncompressed bitmap, rows bottom-up, alpha in the fourth byte.
#include <cstdio>
#include <vector>

#include "test_pattern.h"

namespace {

void Put16(std::vector<uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Little-endian, low half first and low byte first within it, so 102 is written as 66 00 00 00.
void Put32(std::vector<uint8_t>& out, unsigned value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

// Exits with 2 on a wrong argument count, and with 1 when the file cannot be opened, written in
// full or closed.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
        return 2;
    }
    using namespace test_pattern;
    // 4 × 3 pixels × 4 bytes = 48. Rows of 32-bit pixels need no padding.
    const unsigned imageSize = PatternWidth * PatternHeight * 4;
    std::vector<uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    // The file size is the 14-byte file header plus the 40-byte info header plus 48, which gives
    // 102.
    Put32(file, 14 + 40 + imageSize);
    Put32(file, 0);
    Put32(file, 14 + 40);
    Put32(file, 40);
    Put32(file, PatternWidth);
    // A positive height means rows are stored bottom-up, so the loop below starts from the last
    // row.
    Put32(file, PatternHeight);
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, 0);  // BI_RGB
    Put32(file, imageSize);
    Put32(file, 2835);
    Put32(file, 2835);
    Put32(file, 0);
    Put32(file, 0);
    for (int row = PatternHeight - 1; row >= 0; --row)
        for (const Pixel& pixel : Pixels[row]) {
            file.push_back(pixel.blue);
            file.push_back(pixel.green);
            file.push_back(pixel.red);
            file.push_back(pixel.alpha);
        }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
