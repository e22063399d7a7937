// FFmpeg as an outside judge: what ffprobe reports of a file, and ffmpeg's decode of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testcommon {

// ffprobe's facts of one stream and of the file, as its key=value lines give them:
// the stream's under their own names ("codec_name", "profile", "sample_rate", "channels",
// "duration_ts", "nb_read_packets"...), the file's with "format." before them
// ("format.duration", "format.TAG:title"...).
struct ProbeReport {
    int status = -1;  // ffprobe's exit status
    std::map<std::string, std::string> facts;
    std::string text;  // everything ffprobe wrote, for the failure messages

    // The fact, or an empty text when ffprobe did not report it.
    std::string operator[](const std::string& key) const;
};
// streams picks the stream as ffprobe's -select_streams does ("a:0", "v"); countPackets
// has ffprobe read every packet for nb_read_packets.
ProbeReport Probe(const std::filesystem::path& file, const std::string& streams = "a:0",
                  bool countPackets = false);

// One packet of the first audio stream, as ffprobe reports it.
struct ProbePacket {
    uint64_t pos = 0;
    uint64_t size = 0;
    uint64_t duration = 0;  // in time-scale units
};
struct PacketReport {
    int status = -1;
    std::vector<ProbePacket> packets;

    std::vector<uint64_t> Durations() const;
    uint64_t TotalSize() const;
};
PacketReport ProbePackets(const std::filesystem::path& file);

// ffmpeg's decode of the file's first audio stream as raw samples: format is ffmpeg's
// raw format ("s16le", "f32le"), outputOptions come after the input ("-ac 2", "-xerror").
struct DecodeReport {
    int status = -1;     // ffmpeg's exit status
    std::string pcm;     // the samples, interleaved
    std::string errors;  // what ffmpeg complained of (it is quiet below errors)
};
DecodeReport Decode(const std::filesystem::path& file, const std::string& format,
                    const std::string& outputOptions = "");
// ffmpeg's decode of every stream the file holds (a cover picture too), the output thrown
// away: its status and complaints.
DecodeReport DecodeEveryStream(const std::filesystem::path& file);

}  // namespace testcommon
