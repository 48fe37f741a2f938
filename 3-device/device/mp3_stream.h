// The shape of an MP3 file that the music decoder may be handed.
//
// SDL_mixer 1.2's MP3 glue decodes each frame into an output buffer of
// kMixerMp3FrameBytes bytes and converts it there in place to the mixer's
// format, with a conversion it sets up from the first frame alone. A frame
// with another sample rate or channel count than the first, or a format whose
// conversion grows a frame past that buffer, runs over the heap on the audio
// thread; and libmad searches any bytes that are not frames (tags, garbage)
// for something that looks like a frame. So only a stream of MPEG audio
// layer III frames is accepted: an optional ID3v2 tag, then frame headers in
// sequence, each frame whole inside the file, all with the sample rate and
// channel count of the first, and an optional ID3v1 tag at the very end,
// nothing else. The decoder is then handed the frames alone.
#pragma once

#include <SDL_mixer.h>

#include <cstddef>
#include <cstdint>

// The glue's per-frame output buffer (its MAD_OUTPUT_BUFFER_SIZE).
constexpr int32_t kMixerMp3FrameBytes = 8192;

// The format the mixer was opened with (Mix_QuerySpec).
struct MixerFormat {
    int32_t frequency;
    uint16_t format;  // SDL's AUDIO_* value
    int32_t channels;
};

struct Mp3Stream {
    size_t framesOffset = 0;  // where the first frame begins
    size_t framesLength = 0;  // the frames' bytes, tags excluded
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t frames = 0;
};

// Checks data as above; true with stream filled in, or false with why set to
// a sentence saying what is wrong.
bool CheckMp3Stream(const uint8_t* data, size_t size, const MixerFormat& mixer, Mp3Stream& stream,
                    const char*& why);

// Checks data against the open mixer's format and hands its frames to
// SDL_mixer; data must outlive the music. Null with SDL's error set to the
// reason when the audio device is not open, the check fails or the mixer
// refuses the frames.
Mix_Music* LoadMp3Music(const uint8_t* data, size_t size);
