/*
 * Runs ffprobe and ffmpeg through the shell on a file and turns their output into reports the
 * tests can check. Probe keeps the key=value lines of the first selected stream and of the format
 * section, the latter under a "format." prefix. ProbePackets reads one record per packet from
 * compact output. Decode and DecodeEveryStream send decoded data to standard output and keep the
 * error text apart. Each report carries the command's exit status, -1 when the tool did not run.
 */
#include "ffmpeg_judge.h"

#include <sstream>

#include "command.h"
#include "temp_folder.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace testcommon {

std::string ProbeReport::operator[](const std::string& key) const
{
    const auto found = facts.find(key);
    // A missing key reads as empty, so a test can compare without checking presence.
    return found == facts.end() ? std::string() : found->second;
}

ProbeReport Probe(const fs::path& file, const std::string& streams, bool countPackets)
{
    const CommandResult run =
        RunCommand(std::string("ffprobe -v error") + (countPackets ? " -count_packets" : "") +
                   " -select_streams " + streams + " -show_streams -show_format " + Quote(file));
    ProbeReport report;
    report.status = run.status;
    report.text = run.output;
    // The default writer: "[STREAM]" ... "[/STREAM]", then "[FORMAT]" ... "[/FORMAT]".
    std::istringstream lines(run.output);
    std::string line, prefix;
    // firstStream turns false at the first stream's end, so later streams are skipped but the
    // format section that follows is still read.
    bool firstStream = true, inStream = false;
    while (std::getline(lines, line)) {
        if (line == "[STREAM]") {
            inStream = true;
            prefix.clear();
        } else if (line == "[/STREAM]") {
            inStream = false;
            firstStream = false;
        } else if (line == "[FORMAT]") {
            prefix = "format.";
        } else if (line == "[/FORMAT]") {
            prefix.clear();
        } else if (const size_t eq = line.find('='); eq != std::string::npos) {
            if (inStream && !firstStream)
                continue;  // the first stream selected speaks for the file
            // emplace keeps the first value of a repeated key.
            report.facts.emplace(prefix + line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return report;
}

std::vector<uint64_t> PacketReport::Durations() const
{
    std::vector<uint64_t> durations;
    for (const ProbePacket& packet : packets)
        durations.push_back(packet.duration);
    return durations;
}

uint64_t PacketReport::TotalSize() const
{
    uint64_t total = 0;
    for (const ProbePacket& packet : packets)
        total += packet.size;
    return total;
}

PacketReport ProbePackets(const fs::path& file)
{
    const CommandResult run = RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size,duration -of compact " +
        Quote(file));
    PacketReport report;
    report.status = run.status;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string section, field;
        // Compact output gives one line per record, such as
        // "packet|pos=48|size=371|duration=1024"; lines of other sections are skipped.
        std::getline(fields, section, '|');
        if (section != "packet")
            continue;
        ProbePacket packet;
        while (std::getline(fields, field, '|')) {
            const size_t eq = field.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            // A field given as N/A keeps the value the packet was built with.
            if (value == "N/A")
                continue;
            if (key == "pos")
                packet.pos = std::stoull(value);
            else if (key == "size")
                packet.size = std::stoull(value);
            else if (key == "duration")
                packet.duration = std::stoull(value);
        }
        // A packet line with no readable fields is still counted.
        report.packets.push_back(packet);
    }
    return report;
}

namespace {

DecodeReport RunFfmpeg(const fs::path& file, const std::string& outputArgs)
{
    TempFolder scratch;
    // Standard error goes to its own file so that it stays apart from the decoded data read from
    // standard output.
    const fs::path errors = scratch / "errors";
    const CommandResult run = RunCommand("ffmpeg -nostdin -v error -i " + Quote(file) + " " +
                                         outputArgs + " - 2>" + Quote(errors));
    DecodeReport report;
    report.status = run.status;
    report.pcm = run.output;
    report.errors = ReadText(errors);
    return report;
}

}  // namespace

DecodeReport Decode(const fs::path& file, const std::string& format,
                    const std::string& outputOptions)
{
    // Only the first audio stream is decoded, in the given raw format, to standard output.
    return RunFfmpeg(file, "-map 0:a:0 " + outputOptions + " -f " + format);
}

DecodeReport DecodeEveryStream(const fs::path& file)
{
    // Decodes every stream and discards the result, so only the status and errors count.
    return RunFfmpeg(file, "-f null");
}

}  // namespace testcommon
