// Media past 4 GiB: chunk offsets in 'co64' and the 64-bit 'mdat' header, in a
// sparse file (the library leaves a hole in the media data) judged by FFmpeg.
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "common/ffmpeg_judge.h"
#include "mp4.h"
#include "mp4_bytes.h"
#include "mp4_file.h"
#include "mp4_test_support.h"

namespace {

std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count);
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t got = fd >= 0 ? pread(fd, bytes.data(), count, static_cast<off_t>(offset)) : -1;
    if (fd >= 0)
        close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

std::vector<uint8_t> SampleBytes(int index)
{
    std::vector<uint8_t> bytes(100 + 37 * index);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(index * 31 + i);
    return bytes;
}

void ExpectSamples(const std::string& path, int count)
{
    // Each packet where FFmpeg's demuxer finds it.
    const testcommon::PacketReport report = testcommon::ProbePackets(path);
    ASSERT_EQ(report.status, 0);
    ASSERT_EQ(report.packets.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const testcommon::ProbePacket& packet = report.packets[size_t(i)];
        EXPECT_EQ(ReadRange(path, packet.pos, size_t(packet.size)), SampleBytes(i));
    }
}

TEST(LargeFile, MediaPastFourGigabytes)
{
    testcommon::TempFolder dir;
    std::string temp = (dir / "large.m4a.tmp").string(), final = (dir / "large.m4a").string();
    MP4FileHandle file = MP4CreateEx(temp.c_str());
    MP4TrackId track = MP4AddAudioTrack(file, 44100, 1024);
    const uint8_t config[2] = {0x12, 0x10};
    MP4SetTrackESConfiguration(file, track, config, 2);
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            static_cast<MP4File*>(file)->SkipMediaData(0x100000000ull + 1000);
        auto bytes = SampleBytes(i);
        ASSERT_TRUE(MP4WriteSample(file, track, bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    MP4Close(file);

    // 'ftyp', then 'mdat' with a 64-bit size, then 'moov' with a 'co64'.
    auto head = ReadRange(temp, 0, 64);
    size_t mdat = MP4ReadBE32(head.data());
    EXPECT_EQ(std::vector<uint8_t>(head.begin() + mdat, head.begin() + mdat + 8),
              Bytes({0, 0, 0, 1, 'm', 'd', 'a', 't'}));
    uint64_t mdatSize = MP4ReadBE64(&head[mdat + 8]);
    EXPECT_GT(mdatSize, 0x100000000ull);
    auto moovHead = ReadRange(temp, mdat + mdatSize, 8);
    ASSERT_EQ(moovHead.size(), 8u);
    auto moov = ReadRange(temp, mdat + mdatSize, MP4ReadBE32(moovHead.data()));
    const std::string stbl = "moov.trak.mdia.minf.stbl.";
    auto co64 = FindBox(moov, stbl + "co64");
    ASSERT_EQ(co64.size(), 16u + 2 * 8);
    EXPECT_TRUE(FindBox(moov, stbl + "stco").empty());
    EXPECT_GT(MP4ReadBE64(&co64[24]), 0x100000000ull);
    ExpectSamples(temp, 6);

    // Optimised, the hole is gone and the samples are the same.
    ASSERT_TRUE(MP4Optimize(temp.c_str(), final.c_str()));
    EXPECT_LT(std::filesystem::file_size(final), 10000u);
    EXPECT_EQ(TopLevelTypes(ReadBytes(final)), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    ExpectSamples(final, 6);
}

}  // namespace
