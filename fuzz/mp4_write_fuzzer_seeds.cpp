// Writes the write fuzzer's seed corpus into the folder given: inputs of several
// lengths whose bytes vary, so that the first runs already make tracks, runs of
// samples, items and 'uuid' boxes in many orders.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    uint32_t state = 0x9E3779B9u;
    for (size_t length : {16, 48, 96, 200, 400, 800, 1600, 4000}) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
        std::string path = std::string(argv[1]) + "/seed-" + std::to_string(length);
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fclose(out) != 0)
            return 1;
    }
    return 0;
}
