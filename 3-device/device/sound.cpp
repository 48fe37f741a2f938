#include "device/sound.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "device/mp3_stream.h"

#include "files/archive.h"
#include "device/module_state.h"
#include "files/name_resolution.h"
#include "runtime/dyn_string.h"
#include "runtime/int_math.h"

SoundSystem* gSoundSystem = nullptr;
SoundSlot* gSoundSlots = nullptr;
Mix_Music* gCurrentMusic = nullptr;
double gMusicVolume = -1.0;

namespace {

constexpr int32_t kSampleRate = 44100;
constexpr int32_t kChannels = 2;
constexpr int32_t kBufferFrames = 256;

// A command's slot number: truncated and bounded above; negative slots are
// refused (-1), since below the table there is nothing to load or play.
int32_t CommandSlot(double slot) {
    const int32_t n = std::min(intmath::ToInt32(slot), kHighestCommandSlot);
    return n < 0 ? -1 : n;
}

// The bytes of the playing music: the decoder reads them from memory, so
// they are the very bytes that were checked.
std::unique_ptr<uint8_t[]> gMusicBytes;

// A music file larger than this is refused rather than read whole.
constexpr int64_t kMaxMusicFileBytes = 16 * 1024 * 1024;

void FreeMusic() {
    gMusicVolume = -1.0;
    if (gCurrentMusic != nullptr) Mix_FreeMusic(gCurrentMusic);
    gCurrentMusic = nullptr;
    gMusicBytes.reset();
}

// Reads the regular file at path whole and loads it as checked MP3 music,
// keeping its bytes in gMusicBytes. Null with SDL's error set to the reason
// when any step fails.
Mix_Music* LoadCheckedMusic(const char* path) {
    std::FILE* file = OpenRegularFile(path);
    if (file == nullptr) {
        SDL_SetError("%s is not a regular file that opens", path);
        return nullptr;
    }
    struct stat info;
    const bool sized = fstat(fileno(file), &info) == 0 && info.st_size <= kMaxMusicFileBytes;
    const size_t size = sized ? static_cast<size_t>(info.st_size) : 0;
    std::unique_ptr<uint8_t[]> bytes(sized ? new (std::nothrow) uint8_t[size + 1] : nullptr);
    const bool read = bytes != nullptr && std::fread(bytes.get(), 1, size, file) == size;
    std::fclose(file);
    if (!sized) {
        SDL_SetError("%s is larger than %d bytes", path, static_cast<int>(kMaxMusicFileBytes));
        return nullptr;
    }
    if (!read) {
        SDL_SetError(bytes == nullptr ? "out of memory for %s" : "%s cannot be read", path);
        return nullptr;
    }
    Mix_Music* music = LoadMp3Music(bytes.get(), size);
    if (music != nullptr) gMusicBytes = std::move(bytes);
    return music;
}

}  // namespace

void ResetSoundState() {
    gSoundSystem = nullptr;
    gSoundSlots = nullptr;
    FreeMusic();
}

namespace {

void MoviesUnsupported() { std::puts("PLAYMOVIE + LOOPMOVIE only on Win32"); }

}  // namespace

SoundSystem::SoundSystem() : word(0) {
    if (Mix_OpenAudio(kSampleRate, AUDIO_S16LSB, kChannels, kBufferFrames) != 0) return;
    Mix_Volume(-1, MIX_MAX_VOLUME);
    Mix_VolumeMusic(MIX_MAX_VOLUME / 2);
}

void SoundSystem::Close() { Mix_CloseAudio(); }

void HoldMixing() { SDL_LockAudio(); }

void ReleaseMixing() { SDL_UnlockAudio(); }

int32_t SoundSlot::Load(const char* path) {
    Free();
    // A sample, like every asset, opens only as a regular file.
    std::FILE* file = OpenRegularFile(path);
    SDL_RWops* rw = file != nullptr ? SDL_RWFromFP(file, 1) : nullptr;
    if (file != nullptr && rw == nullptr) std::fclose(file);
    sample = rw != nullptr ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    return 1;
}

int32_t SoundSlot::Play(int32_t, int32_t volume) {
    if (sample == nullptr) return -1;
    Mix_VolumeChunk(sample, volume * MIX_MAX_VOLUME / 100);
    return Mix_PlayChannelTimed(-1, sample, 0, -1);
}

int32_t SoundSlot::IsPlaying(int32_t channel) {
    if (channel == -1) return 0;
    return Mix_Playing(channel) != 0 ? 1 : 0;
}

int32_t SoundSlot::HaltAll() {
    Mix_HaltChannel(-1);
    return 1;
}

void SoundSlot::Free() {
    if (sample != nullptr) Mix_FreeChunk(sample);
    sample = nullptr;
}

double CmdLoadSound(const DynString& name, double slot, double) {
    const int32_t n = CommandSlot(slot);
    if (n < 0 || gSoundSlots == nullptr) return 1.0;
    // The resolver writes a whole name buffer, so it gets one of its own.
    char resolved[kNameBufferSize];
    const char* path = name.CStr();
    if (gDataArchive != nullptr && gDataArchive->ResolveDataFile(path, resolved) != 0) path = resolved;
    return gSoundSlots[n].Load(path);
}

double CmdPlaySound(double slot, double pan, double volume) {
    const int32_t n = CommandSlot(slot);
    if (n < 0 || gSoundSlots == nullptr) return -1.0;
    const int32_t panValue = pan >= 1.0 ? 255 : pan < -1.0 ? -255 : intmath::ToInt32(pan * 255.0);
    const double percent = volume * 100.0;
    const int32_t volumeValue = percent >= 100.0 ? 100 : percent < 0.0 ? 0 : intmath::ToInt32(percent);
    const int32_t channel = gSoundSlots[n].Play(panValue, volumeValue);
    if (channel < 0) return channel;
    return channel + 256.0 * n;
}

double CmdIsSoundPlaying(double id) {
    if (id < 0.0) return 0.0;
    return SoundSlot::IsPlaying(intmath::ToInt32(id) & 255);
}

void CmdStopAllSounds() {
    if (gSoundSlots == nullptr) return;
    for (int32_t i = 0; i <= kHighestCommandSlot; ++i) gSoundSlots[i].HaltAll();
}

void PLAYMUSIC(const DynString& name) {
    FreeMusic();
    if (gMusicArchive == nullptr) return;
    char resolved[kNameBufferSize];
    if (gMusicArchive->ResolveDataFile(name.CStr(), resolved) == 0) {
        // Nothing by that name stops quietly; a name that is there but does
        // not open (a directory, unreadable, a link loop) says why.
        const char* why = WhyNotARegularFile(name.CStr());
        if (why == nullptr) return;
        SDL_SetError("%s: %s", name.CStr(), why);
    } else {
        char exact[kNameBufferSize];
        if (GetNoCaseName4Input(resolved, exact) != 0) gCurrentMusic = LoadCheckedMusic(exact);
    }
    if (gCurrentMusic != nullptr) {
        Mix_PlayMusic(gCurrentMusic, -1);
        Mix_VolumeMusic(MIX_MAX_VOLUME);
    } else {
        std::puts("PLAYMUSIC:");
        std::puts(SDL_GetError());
    }
    // A new music always starts at full volume.
    if (gMusicVolume != 1.0) {
        gMusicVolume = 1.0;
        Mix_VolumeMusic(MIX_MAX_VOLUME);
    }
}

void CmdStopMusic() { FreeMusic(); }

void CmdSetMusicVolume(double volume) {
    if (volume == gMusicVolume) return;
    gMusicVolume = volume;
    Mix_VolumeMusic(intmath::ToInt32(volume * MIX_MAX_VOLUME));
}

void PLAYMOVIE(const DynString&) { MoviesUnsupported(); }

void LOOPMOVIE(const DynString&) { MoviesUnsupported(); }

double CmdMovieStatus() {
    MoviesUnsupported();
    return 0.0;
}
