// What becomes of an output's working file (the name with ".tmp" appended) when riplhost
// encodes run as processes of their own: two encodes of one name, a killed encode's
// leftover, links and other objects planted at the working name, a file system without
// locks and a disk that cannot write through. Each check runs its encodes with one plug-in
// choice and judges the results with ffprobe; the suites of both plug-ins run them for their
// choices.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace testcommon {

struct EncoderChoice {
    std::string riplhost;   // the program
    std::string options;    // such as "--plugin aacplug --mode 2"
    std::string extension;  // of the final name, such as ".m4a"
};

// How GoogleTest names a choice in its messages.
inline void PrintTo(const EncoderChoice& choice, std::ostream* out)
{
    *out << choice.options;
}

// A second encode of the name while the first one writes is refused at its open; the host's
// probe sees the working file held; the first encode's file and an older final file stay as
// they were, and the first encode then finishes with its own audio.
void CheckSecondEncodeOfOneNameIsRefused(const EncoderChoice& choice);

// A killed encode's working file (held by nobody) is replaced by the next encode, and the
// older final file stays until then.
void CheckKilledEncodesLeftoverIsReplaced(const EncoderChoice& choice);

// A symbolic link at the working name, to a file outside the output folder or to nothing,
// is removed, never followed: the outside file stays byte for byte, nothing appears where a
// dangling link pointed, and the final name holds a regular file.
void CheckLinkAtTheWorkingNameIsNotFollowed(const EncoderChoice& choice);

// Where flock is refused (ENOLCK, EOPNOTSUPP, ENOSYS) the encode succeeds without the hold
// and replaces a leftover working file.
void CheckEncodeWithoutFileLocks(const EncoderChoice& choice);

// When the file cannot be written through to the disk (fsync fails), the encode fails and
// an older final file stays as it was, with no working file left behind.
void CheckFailedFlushKeepsTheOlderFile(const EncoderChoice& choice);

// Where flock is refused, encodes killed just before they write their file through leave
// their files (an MPEG-4 choice one of the optimise pass's ".mp4-…" names each, more of them
// than the pass's eight fixed names), and still the next encode of the name succeeds.
void CheckKilledEncodesNeverUseUpTheNameWithoutFileLocks(const EncoderChoice& choice);

// One table of what may stand at the working name: a file nobody holds, links (to a file,
// to a folder, to nothing), a FIFO, a socket and a hard link to a file elsewhere go and the
// encode succeeds; a file another encode holds and a folder stay as they are and the encode
// fails, keeping the older final file. The same outcome in every container, and nothing
// outside the output folder changes.
void CheckWhatStandsAtTheWorkingName(const EncoderChoice& choice);

}  // namespace testcommon
