// Draws the panel's logo: a black pulse trace (a flat line, one tall beat and a smaller
// echo) ending in a dot, on a transparent background, and writes it as an 80x28 32-bit
// uncompressed bottom-up BMP with straight alpha in the fourth byte of each pixel.
// The edges are anti-aliased by 8x8 supersampling, so their pixels are partly
// transparent. The output is the same on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int Width = 80;
constexpr int Height = 28;
constexpr int Samples = 8;  // per axis and pixel
constexpr double HalfStroke = 1.25;
constexpr double DotRadius = 3.2;

struct Point {
    double x, y;  // pixels, y growing downwards
};

// The trace, left to right.
const Point Trace[] = {
    {4, 16},  {20, 16}, {25, 9},  {30, 25}, {36, 3},  {42, 21},
    {46, 16}, {52, 16}, {55, 12}, {58, 19}, {61, 16}, {70, 16},
};
const Point Dot = {74.5, 16};

double DistanceToSegment(Point p, Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = lengthSquared > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

bool Inked(Point p)
{
    const double dx = p.x - Dot.x, dy = p.y - Dot.y;
    if (dx * dx + dy * dy <= DotRadius * DotRadius)
        return true;
    for (size_t i = 0; i + 1 < std::size(Trace); ++i)
        if (DistanceToSegment(p, Trace[i], Trace[i + 1]) <= HalfStroke)
            return true;
    return false;
}

// Coverage of pixel (x, y), 0 to 255.
uint8_t Coverage(int x, int y)
{
    int hits = 0;
    for (int sy = 0; sy < Samples; ++sy)
        for (int sx = 0; sx < Samples; ++sx)
            hits += Inked({x + (sx + 0.5) / Samples, y + (sy + 0.5) / Samples});
    return uint8_t((hits * 255 + Samples * Samples / 2) / (Samples * Samples));
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
        return 2;
    }
    constexpr uint32_t FileHeaderSize = 14, InfoHeaderSize = 40;
    constexpr uint32_t PixelBytes = Width * Height * 4;
    std::vector<uint8_t> bmp;
    // BITMAPFILEHEADER
    bmp.push_back('B');
    bmp.push_back('M');
    PutLe(bmp, FileHeaderSize + InfoHeaderSize + PixelBytes, 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, FileHeaderSize + InfoHeaderSize, 4);
    // BITMAPINFOHEADER: positive height, so rows run bottom-up; BI_RGB.
    PutLe(bmp, InfoHeaderSize, 4);
    PutLe(bmp, Width, 4);
    PutLe(bmp, Height, 4);
    PutLe(bmp, 1, 2);
    PutLe(bmp, 32, 2);
    PutLe(bmp, 0, 4);
    PutLe(bmp, PixelBytes, 4);
    PutLe(bmp, 2835, 4);  // 72 dpi
    PutLe(bmp, 2835, 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, 0, 4);
    for (int row = Height - 1; row >= 0; --row) {
        for (int x = 0; x < Width; ++x) {
            // Black ink: blue, green, red 0; the coverage is the straight alpha.
            bmp.insert(bmp.end(), {0, 0, 0, Coverage(x, row)});
        }
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bmp.data(), 1, bmp.size(), file) == bmp.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
