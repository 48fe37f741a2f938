// libmad alone on any bytes: the decoder must be safe without the program's
// check in front. The bytes, then MAD_BUFFER_GUARD zero bytes as a caller
// adds at the end of a stream, in a heap block of exactly that size; every
// frame libmad decodes is synthesised.
#include <mad.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t length = size + MAD_BUFFER_GUARD;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);
    if (size > 0) std::memcpy(buffer.get(), data, size);
    std::memset(buffer.get() + size, 0, MAD_BUFFER_GUARD);
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, buffer.get(), length);
    for (;;) {
        if (mad_frame_decode(&frame, &stream) == 0) {
            mad_synth_frame(&synth, &frame);
        } else if (!MAD_RECOVERABLE(stream.error)) {
            break;
        }
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return 0;
}
