// libmad driven the way SDL_mixer 1.2's MP3 glue (music_mad.c) drives it on
// the handheld: the file read in chunks of MAD_INPUT_BUFFER_SIZE bytes, the
// bytes libmad has not used moved to the front before the next chunk, eight
// zero bytes (MAD_BUFFER_GUARD) after the last one; mad_frame_decode until
// an error that is not recoverable, mad_synth_frame for every frame decoded,
// each frame's samples scaled to 16 bits into the glue's 8192-byte output
// buffer. A loop's rewind (mad_seek to 0) starts the file again without
// resetting libmad's stream, so the leftover bytes and the bit reservoir of
// the end carry over into the start, as they do there.
//
// One difference, on purpose: every buffer handed to mad_stream_buffer is a
// heap block of exactly the bytes handed, so that AddressSanitizer sees any
// read past them (in the glue they sit inside a larger struct).
#pragma once

#include <mad.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mad_glue {

constexpr size_t kInputBufferBytes = 5 * 8192;  // MAD_INPUT_BUFFER_SIZE
constexpr size_t kOutputBufferBytes = 8192;     // MAD_OUTPUT_BUFFER_SIZE

// The glue's scale(): round, clip, keep 16 bits.
inline int32_t Scale(mad_fixed_t sample) {
    sample += 1L << (MAD_F_FRACBITS - 16);
    if (sample >= MAD_F_ONE) {
        sample = MAD_F_ONE - 1;
    } else if (sample < -MAD_F_ONE) {
        sample = -MAD_F_ONE;
    }
    return sample >> (MAD_F_FRACBITS + 1 - 16);
}

class Player {
public:
    // Plays the bytes of file, which must outlive the player; onFrame(pcm
    // bytes, count) is called with each frame's 16-bit little-endian output.
    explicit Player(const uint8_t* file, size_t size) : file_(file), size_(size) {
        mad_stream_init(&stream_);
        mad_frame_init(&frame_);
        mad_synth_init(&synth_);
    }
    ~Player() {
        mad_synth_finish(&synth_);
        mad_frame_finish(&frame_);
        mad_stream_finish(&stream_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Plays to the end of the file (or an unrecoverable error); returns the
    // number of frames decoded. A second call is the loop's rewind.
    template <typename OnFrame>
    int32_t Play(OnFrame onFrame) {
        if (framesRead_ > 0) {  // mad_seek(0): only when something was played
            framesRead_ = 0;
            status_ = 0;
            at_ = 0;
        }
        int32_t frames = 0;
        for (;;) {
            if (!ReadNextFrame()) {
                if (status_ != 0) return frames;
                continue;
            }
            ++frames;
            mad_synth_frame(&synth_, &frame_);
            const mad_pcm& pcm = synth_.pcm;
            size_t end = 0;
            for (uint32_t i = 0; i < pcm.length; ++i) {
                for (uint32_t ch = 0; ch < pcm.channels && ch < 2; ++ch) {
                    const int32_t sample = Scale(pcm.samples[ch][i]);
                    output_[end++] = static_cast<uint8_t>(sample & 0xff);
                    output_[end++] = static_cast<uint8_t>((sample >> 8) & 0xff);
                }
            }
            onFrame(output_.get(), end);
        }
    }

private:
    static constexpr int kEnded = 1;  // the glue's MS_input_eof
    static constexpr int kFailed = 4; // MS_decode_error

    // The glue's read_next_frame(): true when a frame was decoded.
    bool ReadNextFrame() {
        if (stream_.buffer == nullptr || stream_.error == MAD_ERROR_BUFLEN) {
            std::vector<uint8_t> bytes;
            if (stream_.next_frame != nullptr) {
                bytes.assign(stream_.next_frame, stream_.bufend);
            }
            const size_t room = kInputBufferBytes - bytes.size();
            const size_t read = std::min(room, size_ - at_);
            bytes.insert(bytes.end(), file_ + at_, file_ + at_ + read);
            at_ += read;
            if (read == 0 && (status_ & kEnded) == 0) {
                status_ |= kEnded;
                bytes.insert(bytes.end(), MAD_BUFFER_GUARD, 0);
            }
            std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
            std::copy(bytes.begin(), bytes.end(), exact.get());
            mad_stream_buffer(&stream_, exact.get(), bytes.size());
            stream_.error = MAD_ERROR_NONE;
            buffer_ = std::move(exact);
        }
        if (mad_frame_decode(&frame_, &stream_) != 0) {
            if (!MAD_RECOVERABLE(stream_.error) && stream_.error != MAD_ERROR_BUFLEN) {
                status_ |= kFailed;
            }
            return false;
        }
        ++framesRead_;
        return true;
    }

    const uint8_t* file_;
    size_t size_;
    size_t at_ = 0;
    int status_ = 0;
    int32_t framesRead_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    // A heap block of the glue's size: a frame that decodes to more than it
    // holds runs over it here.
    std::unique_ptr<uint8_t[]> output_{new uint8_t[kOutputBufferBytes]};
    mad_stream stream_;
    mad_frame frame_;
    mad_synth synth_;
};

}  // namespace mad_glue
