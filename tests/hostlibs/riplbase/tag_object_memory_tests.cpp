// The tag object with memory short: a byte string it holds is still handed out, and a
// copy of the object either fails whole or shares the very same bytes. This program has an
// operator new of its own (tests/common/failing_allocator.cpp).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/address_space.h"
#include "common/failing_allocator.h"
#include "common/tag_object.h"
#include "large_cover.h"
#include "riplbase.h"

// Reading a byte string, and copying the tag object that holds it, take no memory for the
// bytes: with memory short a held cover is never answered with null.
TEST(TagObjectBinary, HandedOutWithoutMemory)
{
    const std::vector<uint8_t> cover = LargeCover();
    testcommon::TagObject tags;
    tags.Str("UTF8_Title", "Title").Binary("Cover_Art", cover);

    uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(testcommon::RunWithNthAllocationFailing(1, [&] {
        data = ID3Helper_GetBinary(tags.get(), "Cover_Art", &size);
    })) << "the read allocated";
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, cover.size());
    EXPECT_EQ(std::memcmp(data, cover.data(), size), 0);

    // A copy either fails whole or holds the very same bytes, whichever allocation fails.
    bool copied = false;
    for (uint64_t nth = 1; !copied && nth < testcommon::AllocationSweepLimit; ++nth) {
        ID3Helper* copy = nullptr;
        const bool failed = testcommon::RunWithNthAllocationFailing(
            nth, [&] { copy = ID3Helper_Copy(tags.get()); });
        testcommon::TagObject held(copy);
        if (failed) {
            EXPECT_EQ(copy, nullptr) << nth;
            continue;
        }
        ASSERT_NE(copy, nullptr);
        copied = true;
        uint32_t copySize = 0;
        uint8_t* copyData = ID3Helper_GetBinary(copy, "Cover_Art", &copySize);
        EXPECT_EQ(copyData, data);
        EXPECT_EQ(copySize, size);
        ID3Helper_FreeBinary(copyData);
        // A handful of allocations for the keys and the object, none for 16 MiB of bytes.
        EXPECT_LT(nth, 10u);
    }
    EXPECT_TRUE(copied);
    ID3Helper_FreeBinary(data);
}

// With no room left for another copy of a 16 MiB cover, the cover is still handed out,
// from the tag object and from its copy.
TEST(TagObjectBinary, HandedOutWithTheAddressSpaceFull)
{
    if (testcommon::AllocatorReportsExhaustion)
        GTEST_SKIP() << "the sanitizer's allocator does not fail allocations";
    const std::vector<uint8_t> cover = LargeCover();
    testcommon::TagObject tags;
    tags.Binary("Cover_Art", cover);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!testcommon::LimitAddressSpace(4 << 20))
            _exit(10);
        // The limit holds: a cover's worth of memory is refused.
        void* probe = std::malloc(cover.size());
        if (probe) {
            std::free(probe);
            _exit(11);
        }
        ID3Helper* copy = ID3Helper_Copy(tags.get());
        if (!copy)
            _exit(12);
        for (ID3Helper* from : {tags.get(), copy}) {
            uint32_t size = 0;
            uint8_t* data = ID3Helper_GetBinary(from, "Cover_Art", &size);
            if (!data || size != cover.size() || std::memcmp(data, cover.data(), size) != 0)
                _exit(13);
            ID3Helper_FreeBinary(data);
        }
        ID3Helper_Free(copy);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
