#include <gtest/gtest.h>

#include <cstddef>

#include "ripl_plugin.h"

// The host lays these records out exactly so; a change would break every stored host.
TEST(HostInterface, RecordLayouts)
{
    EXPECT_EQ(sizeof(RIPLREPLAYGAIN), 8u);
    EXPECT_EQ(offsetof(RIPLREPLAYGAIN, trackPeak), 4u);
    EXPECT_EQ(offsetof(RIPLDRIVER, extension), sizeof(void*));
    EXPECT_EQ(static_cast<int>(EncodeFileError), 2);
    EXPECT_EQ(static_cast<int>(EncodeOutOfMemory), 5);
}
