// The input is a music file, loaded as PLAYMUSIC loads one (the MP3 check in
// front of SDL_mixer) and, when accepted, played to its end and once more
// (the loop's rewind) by the real SDL_mixer on SDL's audio thread. The disk
// audio driver mixes as fast as it can into /dev/null, so whatever the
// decoder reads or writes out of bounds happens within the run.
#include "device/mp3_stream.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void OpenMixerOnce() {
    static const bool open = [] {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        // The sound system's format; long buffers, since each costs the
        // audio thread a round trip, and the glue decodes as many frames as
        // a buffer needs in one call either way.
        return Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 8192) == 0;
    }();
    if (!open) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OpenMixerOnce();
    Mix_Music* music = LoadMp3Music(data, size);
    if (music == nullptr) return 0;
    if (Mix_PlayMusic(music, 2) != 0) abort();
    // Bounded by the fuzzer's timeout: a decoder that never ends is a finding.
    while (Mix_PlayingMusic()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    Mix_FreeMusic(music);
    return 0;
}
