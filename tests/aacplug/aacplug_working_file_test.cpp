// The output's working file through riplhost, in both containers and both codings: two
// encodes of one name, a killed encode's leftover, a planted link, no file locks (killed
// encodes' leftovers included), a disk that cannot write through, and what may stand at the
// working name (the checks are shared with the lossless plug-in's suite).
#include <gtest/gtest.h>

#include "common/working_file_runs.h"

namespace {

using testcommon::EncoderChoice;

// The ".aac" choices append the ID3v1 tag by name at the end, while the file is still held.
const std::string AdtsTags = " --tag title=Song --tag ID3V2_Enable=1 --tag ID3V1_Enable=1";

class AacPlugWorkingFile : public ::testing::TestWithParam<EncoderChoice> { };

TEST_P(AacPlugWorkingFile, SecondEncodeOfOneNameIsRefused)
{
    testcommon::CheckSecondEncodeOfOneNameIsRefused(GetParam());
}

TEST_P(AacPlugWorkingFile, KilledEncodesLeftoverIsReplaced)
{
    testcommon::CheckKilledEncodesLeftoverIsReplaced(GetParam());
}

TEST_P(AacPlugWorkingFile, LinkAtTheWorkingNameIsNotFollowed)
{
    testcommon::CheckLinkAtTheWorkingNameIsNotFollowed(GetParam());
}

TEST_P(AacPlugWorkingFile, EncodesWithoutFileLocks)
{
    testcommon::CheckEncodeWithoutFileLocks(GetParam());
}

TEST_P(AacPlugWorkingFile, FailedFlushKeepsTheOlderFile)
{
    testcommon::CheckFailedFlushKeepsTheOlderFile(GetParam());
}

TEST_P(AacPlugWorkingFile, KilledEncodesNeverUseUpTheNameWithoutFileLocks)
{
    testcommon::CheckKilledEncodesNeverUseUpTheNameWithoutFileLocks(GetParam());
}

TEST_P(AacPlugWorkingFile, WhatStandsAtTheWorkingName)
{
    testcommon::CheckWhatStandsAtTheWorkingName(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, AacPlugWorkingFile,
    ::testing::Values(EncoderChoice{RIPLHOST_PATH, "--plugin aacplug --mode 0" + AdtsTags, ".aac"},
                      EncoderChoice{RIPLHOST_PATH, "--plugin aacplug --mode 1" + AdtsTags, ".aac"},
                      EncoderChoice{RIPLHOST_PATH, "--plugin aacplug --mode 2", ".m4a"},
                      EncoderChoice{RIPLHOST_PATH, "--plugin aacplug --mode 3", ".m4a"}),
    [](const ::testing::TestParamInfo<EncoderChoice>& info) {
        return "Mode" + std::to_string(info.index);
    });

}  // namespace
