// The tag object's byte strings, shared between copies read on several threads.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "common/tag_object.h"
#include "riplbase.h"

// Readers on several threads, each with its own copy of the tag object, while the original
// goes: the last release frees the bytes once (AddressSanitizer and ThreadSanitizer watch).
TEST(TagObjectBinary, SharedAcrossThreads)
{
    const std::vector<uint8_t> cover(4096, 0xA5);
    std::optional<testcommon::TagObject> original(std::in_place);
    original->Binary("Cover_Art", cover);
    std::vector<ID3Helper*> copies;
    for (int t = 0; t < 4; ++t) {
        copies.push_back(ID3Helper_Copy(original->get()));
        ASSERT_NE(copies.back(), nullptr);
    }
    std::vector<std::thread> readers;
    for (ID3Helper* copy : copies) {
        readers.emplace_back([copy, &cover] {
            testcommon::TagObject held(copy);
            for (int i = 0; i < 2000; ++i) {
                uint32_t size = 0;
                uint8_t* data = ID3Helper_GetBinary(held.get(), "Cover_Art", &size);
                if (!data || size != cover.size() || data[size - 1] != 0xA5)
                    ADD_FAILURE() << "wrong bytes";
                ID3Helper_FreeBinary(data);
            }
        });
    }
    original.reset();
    for (std::thread& reader : readers)
        reader.join();
}
