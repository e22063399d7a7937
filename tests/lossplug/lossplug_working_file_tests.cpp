// The ".m4a" output's working file through riplhost: two encodes of one name, a killed
// encode's leftover, a planted link, no file locks (killed encodes' leftovers included), a
// disk that cannot write through, and what may stand at the working name (the checks are
// shared with the AAC plug-in's suite).
#include <gtest/gtest.h>

#include "common/working_file_runs.h"

namespace {

const testcommon::EncoderChoice Lossless = {RIPLHOST_PATH, "--plugin lossplug", ".m4a"};

TEST(LossPlugWorkingFile, SecondEncodeOfOneNameIsRefused)
{
    testcommon::CheckSecondEncodeOfOneNameIsRefused(Lossless);
}

TEST(LossPlugWorkingFile, KilledEncodesLeftoverIsReplaced)
{
    testcommon::CheckKilledEncodesLeftoverIsReplaced(Lossless);
}

TEST(LossPlugWorkingFile, LinkAtTheWorkingNameIsNotFollowed)
{
    testcommon::CheckLinkAtTheWorkingNameIsNotFollowed(Lossless);
}

TEST(LossPlugWorkingFile, EncodesWithoutFileLocks)
{
    testcommon::CheckEncodeWithoutFileLocks(Lossless);
}

TEST(LossPlugWorkingFile, FailedFlushKeepsTheOlderFile)
{
    testcommon::CheckFailedFlushKeepsTheOlderFile(Lossless);
}

TEST(LossPlugWorkingFile, KilledEncodesNeverUseUpTheNameWithoutFileLocks)
{
    testcommon::CheckKilledEncodesNeverUseUpTheNameWithoutFileLocks(Lossless);
}

TEST(LossPlugWorkingFile, WhatStandsAtTheWorkingName)
{
    testcommon::CheckWhatStandsAtTheWorkingName(Lossless);
}

}  // namespace
