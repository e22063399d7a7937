// RenderID3: the whole ID3v2 tag of a tag object, as TagLib renders it.
//
// Versions: ISO-8859-1 (0) and UTF-16 (1) are written as ID3v2.3, which every player
// reads; UTF-16BE (2) and UTF-8 (3) exist only in ID3v2.4. A text that ISO-8859-1
// cannot hold is written by TagLib in UTF-16 (v2.3) for that frame rather than lost.
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "host_tags.h"
#include "riplbase.h"
#include "tagforge.h"

namespace {

using TagLib::ByteVector;
using TagLib::String;
namespace ID3v2 = TagLib::ID3v2;

// Largest tag whose size fits the header's 28-bit size field.
constexpr unsigned LargestTag = 10 + 0x0FFFFFFFu;

// Frames whose language is not known say so with "XXX".
const ByteVector UnknownLanguage("XXX", 3);

struct Rendering {
    String::Type encoding;
    ID3v2::Version version;
};

bool RenderingFor(int textEncoding, Rendering& rendering)
{
    switch (textEncoding) {
    case Id3EncodingLatin1:
        rendering = {String::Latin1, ID3v2::v3};
        return true;
    case Id3EncodingUtf16:
        rendering = {String::UTF16, ID3v2::v3};
        return true;
    case 2:
        rendering = {String::UTF16BE, ID3v2::v4};
        return true;
    case Id3EncodingUtf8:
        rendering = {String::UTF8, ID3v2::v4};
        return true;
    default:
        return false;
    }
}

class FrameWriter {
public:
    FrameWriter(ID3v2::Tag& tag, String::Type encoding) : tag_(tag), encoding_(encoding) { }

    void Text(const char* frameId, const std::optional<String>& text)
    {
        if (!text)
            return;
        auto frame =
            std::make_unique<ID3v2::TextIdentificationFrame>(ByteVector(frameId, 4), encoding_);
        frame->setText(*text);
        tag_.addFrame(frame.release());
    }

    void Comment(const std::optional<String>& text)
    {
        if (!text)
            return;
        auto frame = std::make_unique<ID3v2::CommentsFrame>(encoding_);
        frame->setLanguage(UnknownLanguage);
        frame->setText(*text);
        tag_.addFrame(frame.release());
    }

    void Lyrics(const std::optional<String>& text)
    {
        if (!text)
            return;
        auto frame = std::make_unique<ID3v2::UnsynchronizedLyricsFrame>(encoding_);
        frame->setLanguage(UnknownLanguage);
        frame->setText(*text);
        tag_.addFrame(frame.release());
    }

    // The host's one URL is the track's general web page: a user URL frame without
    // description (WXXX), which players show as "URL".
    void Url(const std::optional<String>& url)
    {
        if (!url)
            return;
        auto frame = std::make_unique<ID3v2::UserUrlLinkFrame>(encoding_);
        frame->setUrl(tagforge::AsciiUrl(*url));
        tag_.addFrame(frame.release());
    }

    void Rating(uint32_t stars)
    {
        if (stars == 0)
            return;
        auto frame = std::make_unique<ID3v2::PopularimeterFrame>();
        // The reader that defined these rating steps finds its rating under this name.
        frame->setEmail("Windows Media Player 9 Series");
        frame->setRating(tagforge::RatingByte(stars));
        frame->setCounter(0);
        tag_.addFrame(frame.release());
    }

    void Picture(const ByteVector& picture)
    {
        if (picture.isEmpty())
            return;
        auto frame = std::make_unique<ID3v2::AttachedPictureFrame>();
        frame->setTextEncoding(encoding_);
        frame->setMimeType(tagforge::PictureMimeType(picture));
        frame->setType(ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(picture);
        tag_.addFrame(frame.release());
    }

private:
    ID3v2::Tag& tag_;
    String::Type encoding_;
};

void AddFrames(const ID3Helper* tags, ID3v2::Tag& tag, String::Type encoding)
{
    using tagforge::TextOf;
    FrameWriter write(tag, encoding);
    write.Text("TRCK", tagforge::NumberPair(tags, "Number", "Total_Tracks"));
    write.Text("TPOS", tagforge::NumberPair(tags, "Disc", "Total_Discs"));
    if (ID3Helper_GetDword(tags, "Compilation") != 0)
        write.Text("TCMP", String("1"));
    write.Text("TIT2", TextOf(tags, "UTF8_Title"));
    write.Text("TPE1", TextOf(tags, "UTF8_Artist"));
    write.Text("TPE2", TextOf(tags, "UTF8_AlbumArtist"));
    write.Text("TALB", TextOf(tags, "UTF8_Album"));
    write.Text("TCON", TextOf(tags, "UTF8_Category"));
    write.Comment(TextOf(tags, "UTF8_Comment"));
    write.Lyrics(TextOf(tags, "UTF8_Lyrics"));
    // TagLib writes the recording time as TYER (with TDAT/TIME) in an ID3v2.3 tag.
    write.Text("TDRC", TextOf(tags, "UTF8_Year"));
    write.Text("TCOP", TextOf(tags, "UTF8_Copyright"));
    write.Url(TextOf(tags, "UTF8_URL"));
    write.Text("TENC", TextOf(tags, "UTF8_EncodedBy"));
    write.Text("TCOM", TextOf(tags, "UTF8_Composer"));
    write.Rating(ID3Helper_GetDword(tags, "Rating"));
    write.Picture(tagforge::BytesOf(tags, "Cover_Art"));
}

}  // namespace

extern "C" int RenderID3(const ID3Helper* tags, int textEncoding, int* size, char** buffer)
{
    if (size == nullptr || buffer == nullptr)
        return 0;
    *size = 0;
    *buffer = nullptr;
    Rendering rendering;
    if (tags == nullptr || !RenderingFor(textEncoding, rendering))
        return 0;
    // A value that cannot go into the tag fails the render; "nothing to render" would have
    // the caller go on without it.
    auto failed = [&](int why) {
        *size = why;
        return 1;
    };
    try {
        ID3v2::Tag tag;
        AddFrames(tags, tag, rendering.encoding);
        if (tag.frameList().isEmpty())
            return 0;
        const ByteVector data = tag.render(rendering.version);
        if (data.isEmpty())
            return 0;
        // A tag too large for its own size field cannot be written correctly.
        if (data.size() > LargestTag)
            return failed(Id3RenderTooLarge);
        char* copy = static_cast<char*>(std::malloc(data.size()));
        if (copy == nullptr)
            return failed(Id3RenderOutOfMemory);
        std::memcpy(copy, data.data(), data.size());
        *buffer = copy;
        *size = static_cast<int>(data.size());
        return 1;
    } catch (...) {
        // Nothing may escape into the C caller. What TagLib throws is its allocator's
        // std::bad_alloc.
        return failed(Id3RenderOutOfMemory);
    }
}

extern "C" void RenderID3_FreeBuffer(char* buffer)
{
    std::free(buffer);
}
