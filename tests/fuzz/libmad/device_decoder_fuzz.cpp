// The handheld's MP3 decoding path: the program's own check (CheckMp3Stream,
// against the mixer format the sound system opens) and, when the file passes,
// its frames played by libmad as SDL_mixer's glue plays them, twice (the
// music loops). Built against the libmad the card program links.
#include "device/mp3_stream.h"
#include "mad_glue.h"

#include <SDL_audio.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Mix_OpenAudio(44100, AUDIO_S16LSB, 2, ...) in the sound system.
    const MixerFormat mixer{44100, AUDIO_S16LSB, 2};
    Mp3Stream stream;
    const char* why = nullptr;
    if (!CheckMp3Stream(data, size, mixer, stream, why)) return 0;
    mad_glue::Player player(data + stream.framesOffset, stream.framesLength);
    for (int pass = 0; pass < 2; ++pass) player.Play([](const uint8_t*, size_t) {});
    return 0;
}
