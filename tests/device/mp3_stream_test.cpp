// The MP3 check in front of SDL_mixer, on streams built frame by frame. The
// frame lengths are the MPEG audio layer III ones: 144 x bitrate / rate
// bytes for MPEG-1, 72 x bitrate / rate for MPEG-2 and 2.5, plus padding.
#include "device/mp3_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr MixerFormat kMixer{44100, AUDIO_S16LSB, 2};

// A frame: its four header bytes, then zeros up to length.
Bytes Frame(uint8_t b1, uint8_t b2, uint8_t b3, size_t length) {
    Bytes frame(length, 0);
    frame[0] = 0xff, frame[1] = b1, frame[2] = b2, frame[3] = b3;
    return frame;
}

// MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo: 144 x 128000 / 44100.
const Bytes kStereo44 = Frame(0xfb, 0x90, 0x00, 417);
// The same at 48000 Hz: 144 x 128000 / 48000.
const Bytes kStereo48 = Frame(0xfb, 0x94, 0x00, 384);
// MPEG-2 layer III, 32 kbit/s, 22050 Hz, mono (what our asset scripts make):
// 72 x 32000 / 22050, and one byte more with the padding bit.
const Bytes kMono22 = Frame(0xf3, 0x40, 0xc4, 104);
const Bytes kMono22Padded = Frame(0xf3, 0x42, 0xc4, 105);
// MPEG-2.5 layer III, 8 kbit/s, 8000 Hz, mono: 72 x 8000 / 8000. Its 1152
// decoded bytes grow 16-fold on the way to 44100 Hz stereo, past the glue's
// 8192-byte buffer.
const Bytes kMono8 = Frame(0xe3, 0x18, 0xc0, 72);
// Layer II and a free-format layer III header.
const Bytes kLayer2 = Frame(0xfd, 0x90, 0x00, 417);
const Bytes kFreeFormat = Frame(0xfb, 0x00, 0x00, 417);

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Id3v2(uint32_t bodySize) {
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>((bodySize >> shift) & 0x7f));
    tag.resize(10 + bodySize, 0xff);  // the body may hold anything, false frame syncs too
    return tag;
}

Bytes Id3v1() {
    Bytes tag(128, 0xff);
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    return tag;
}

TEST(Mp3Stream, AcceptsWholeFramesOfOneShapeBetweenTags) {
    const struct {
        const char* what;
        Bytes data;
        size_t offset, length;
        int32_t frames, rate, channels;
    } cases[] = {
        {"mono 22050 Hz with padding", Join({kMono22, kMono22Padded, kMono22}), 0, 313, 3, 22050, 1},
        {"stereo 44100 Hz between ID3v2 and ID3v1", Join({Id3v2(20), kStereo44, kStereo44, Id3v1()}), 30, 834, 2, 44100, 2},
        {"stereo 48000 Hz, a single frame", kStereo48, 0, 384, 1, 48000, 2},
    };
    for (const auto& c : cases) {
        Mp3Stream stream;
        const char* why = "";
        ASSERT_TRUE(CheckMp3Stream(c.data.data(), c.data.size(), kMixer, stream, why)) << c.what << ": " << why;
        EXPECT_EQ(stream.framesOffset, c.offset) << c.what;
        EXPECT_EQ(stream.framesLength, c.length) << c.what;
        EXPECT_EQ(stream.frames, c.frames) << c.what;
        EXPECT_EQ(stream.sampleRate, c.rate) << c.what;
        EXPECT_EQ(stream.channels, c.channels) << c.what;
    }
}

TEST(Mp3Stream, RefusesWhatTheDecoderCannotTakeSafely) {
    Bytes random(262144);
    std::mt19937 generator(1);
    for (uint8_t& b : random) b = static_cast<uint8_t>(generator());
    Bytes cut = Join({kStereo44, kStereo44});
    cut.pop_back();
    Bytes junk = Join({kStereo44, {0}, kStereo44});
    Bytes tagTooLong = Id3v2(20);
    tagTooLong.resize(25);
    const struct {
        const char* what;
        Bytes data;
    } cases[] = {
        {"nothing", {}},
        {"256 KiB of random bytes", random},
        {"the sample rate changes", Join({kStereo44, kMono22})},
        {"the channels change", Join({kStereo44, Frame(0xfb, 0x90, 0xc0, 417)})},
        {"the last frame cut short", cut},
        {"a byte between frames", junk},
        {"junk before the first frame", Join({{0}, kStereo44})},
        {"8000 Hz mono grows past the glue's buffer", Join({kMono8, kMono8})},
        {"layer II", Join({kLayer2, kLayer2})},
        {"free format", kFreeFormat},
        {"an ID3v2 tag longer than the file", tagTooLong},
        {"only tags", Join({Id3v2(4), Id3v1()})},
    };
    for (const auto& c : cases) {
        Mp3Stream stream;
        const char* why = nullptr;
        EXPECT_FALSE(CheckMp3Stream(c.data.data(), c.data.size(), kMixer, stream, why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
}

}  // namespace
