// Writes the test bitmap that stands in for the panel's logo in the premultiplication
// test: 4x2 pixels, 32 bits, bottom-up, straight alpha, with chosen colours.
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // Top row then bottom row; bytes blue, green, red, alpha.
    const uint8_t pixels[2][4][4] = {
        {{10, 20, 30, 255}, {200, 100, 50, 0}, {255, 255, 255, 128}, {100, 200, 50, 77}},
        {{255, 255, 255, 1}, {254, 1, 0, 254}, {255, 0, 128, 255}, {0, 0, 0, 128}},
    };
    std::vector<uint8_t> bmp = {'B', 'M'};
    auto put = [&bmp](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp.push_back(uint8_t(value >> (8 * i)));
    };
    put(14 + 40 + 32, 4);
    put(0, 4);
    put(14 + 40, 4);
    put(40, 4);
    put(4, 4);
    put(2, 4);
    put(1, 2);
    put(32, 2);
    put(0, 4);
    put(32, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    for (int row = 1; row >= 0; --row)
        for (const auto& pixel : pixels[row])
            bmp.insert(bmp.end(), pixel, pixel + 4);
    FILE* file = std::fopen(argv[1], "wb");
    if (!file)
        return 1;
    const bool written = std::fwrite(bmp.data(), 1, bmp.size(), file) == bmp.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
