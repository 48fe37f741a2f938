#include "device/mp3_stream.h"

#include <SDL_audio.h>

namespace {

constexpr size_t kId3v2HeaderBytes = 10;
constexpr size_t kId3v1Bytes = 128;
constexpr size_t kFrameHeaderBytes = 4;

// Layer III bit rates in kbit/s by index; 0 (free format) and 15 are refused.
constexpr int32_t kMpeg1Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int32_t kMpeg2Kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int32_t kMpeg1Rates[3] = {44100, 48000, 32000};

struct FrameHeader {
    uint32_t shape;  // version, layer, sample rate and mono bits: equal in every frame
    int32_t sampleRate;
    int32_t channels;
    int32_t samples;
    size_t length;
};

// The frame header at p (4 bytes), or false when it is not a layer III
// header that libmad decodes and whose length is fixed by the header.
bool ReadFrameHeader(const uint8_t* p, FrameHeader& header) {
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return false;
    const uint32_t version = (p[1] >> 3) & 3u;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const uint32_t layer = (p[1] >> 1) & 3u;    // 1: layer III
    const uint32_t bitrateIndex = p[2] >> 4;
    const uint32_t rateIndex = (p[2] >> 2) & 3u;
    const uint32_t padding = (p[2] >> 1) & 1u;
    const uint32_t mode = p[3] >> 6;  // 3: mono
    const uint32_t emphasis = p[3] & 3u;
    if (version == 1 || layer != 1 || rateIndex == 3 || emphasis == 2) return false;
    const bool mpeg1 = version == 3;
    const int32_t kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrateIndex];
    if (kbps == 0) return false;
    const int32_t divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
    header.sampleRate = kMpeg1Rates[rateIndex] / divisor;
    header.channels = mode == 3 ? 1 : 2;
    header.samples = mpeg1 ? 1152 : 576;
    header.length = static_cast<size_t>((mpeg1 ? 144 : 72) * kbps * 1000 / header.sampleRate) + padding;
    header.shape = (version << 3) | (rateIndex << 1) | (mode == 3 ? 1u : 0u);
    return true;
}

// The length of an ID3v2 tag at the start of data (0 when there is none), or
// false when the tag's header is broken or the tag runs past the end.
bool Id3v2Length(const uint8_t* data, size_t size, size_t& length) {
    length = 0;
    if (size < kId3v2HeaderBytes || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return true;
    uint32_t body = 0;
    for (size_t i = 6; i < 10; ++i) {
        if ((data[i] & 0x80) != 0) return false;  // sizes are 7 bits a byte
        body = (body << 7) | data[i];
    }
    const bool footer = (data[5] & 0x10) != 0;
    length = kId3v2HeaderBytes + body + (footer ? kId3v2HeaderBytes : 0);
    return length <= size;
}

// Whether a frame of this shape, decoded and converted to the mixer's format,
// stays inside the glue's output buffer.
bool ConversionFits(const FrameHeader& frame, const MixerFormat& mixer) {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16, static_cast<uint8_t>(frame.channels), frame.sampleRate, mixer.format,
                          static_cast<uint8_t>(mixer.channels), mixer.frequency) < 0) {
        return false;
    }
    const int64_t decoded = static_cast<int64_t>(frame.samples) * frame.channels * 2;
    return decoded * cvt.len_mult <= kMixerMp3FrameBytes &&
           decoded * cvt.len_ratio <= static_cast<double>(kMixerMp3FrameBytes);
}

}  // namespace

bool CheckMp3Stream(const uint8_t* data, size_t size, const MixerFormat& mixer, Mp3Stream& stream,
                    const char*& why) {
    size_t begin = 0;
    if (!Id3v2Length(data, size, begin)) {
        why = "its ID3v2 tag is broken or longer than the file";
        return false;
    }
    size_t end = size;
    if (end - begin >= kId3v1Bytes && data[end - kId3v1Bytes] == 'T' && data[end - kId3v1Bytes + 1] == 'A' &&
        data[end - kId3v1Bytes + 2] == 'G') {
        end -= kId3v1Bytes;
    }
    FrameHeader first{};
    int32_t frames = 0;
    for (size_t at = begin; at < end;) {
        FrameHeader frame{};
        if (end - at < kFrameHeaderBytes || !ReadFrameHeader(data + at, frame)) {
            why = frames == 0 ? "it does not begin with an MPEG audio layer III frame"
                              : "something other than a layer III frame follows a frame";
            return false;
        }
        if (frames == 0) {
            first = frame;
        } else if (frame.shape != first.shape) {
            why = "its frames change version, sample rate or channels";
            return false;
        }
        if (frame.length > end - at) {
            why = "its last frame is cut short";
            return false;
        }
        at += frame.length;
        ++frames;
    }
    if (frames == 0) {
        why = "it holds no MPEG audio frame";
        return false;
    }
    if (!ConversionFits(first, mixer)) {
        why = "its sample rate and channels cannot be converted to the mixer's format";
        return false;
    }
    stream.framesOffset = begin;
    stream.framesLength = end - begin;
    stream.sampleRate = first.sampleRate;
    stream.channels = first.channels;
    stream.frames = frames;
    return true;
}

Mix_Music* LoadMp3Music(const uint8_t* data, size_t size) {
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&frequency, &format, &channels) == 0) {
        SDL_SetError("the audio device is not open");
        return nullptr;
    }
    Mp3Stream stream;
    const char* why = nullptr;
    if (!CheckMp3Stream(data, size, MixerFormat{frequency, format, channels}, stream, why)) {
        SDL_SetError("not a well-formed MP3 stream: %s", why);
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(data + stream.framesOffset, static_cast<int>(stream.framesLength));
    return rw != nullptr ? Mix_LoadMUSType_RW(rw, MUS_MP3, 1) : nullptr;
}
