// Sound effects and music over SDL_mixer.
//
// The sound system opens the audio device (44100 Hz, signed 16-bit
// little-endian, stereo, 256-frame buffers; SDL_mixer's 8 mixing channels).
// Samples load into 256 slots, of which the commands reach 0 to 127; music
// streams one file at a time, looped. Samples are found through
// gDataArchive, music through its own handle gMusicArchive, so a music file
// extracted from the appended archive stays on disk while it plays.
//
// Engine start-up creates gSoundSystem and the gSoundSlots array; shutdown
// stops the music (CmdStopMusic), frees every slot from the last to the
// first, deletes the array, then closes and deletes the sound system.
// Everything runs on the main thread; SDL_mixer mixes on SDL's audio thread
// under its own locking. Without the slots the sample commands do what they
// do for a negative slot; without the music handle PLAYMUSIC only stops
// the music (the rule of app/engine_startup.h).
#pragma once

#include <SDL_mixer.h>

#include <cstdint>

class DynString;

constexpr int32_t kSoundSlotCount = 256;
// Slot numbers above this reach this slot.
constexpr int32_t kHighestCommandSlot = 127;

class SoundSystem {
public:
    // Opens the audio device; when that fails, nothing else happens and every
    // later mixer call fails quietly.
    SoundSystem();
    void Close();

    int32_t word;  // always 0
};

class SoundSlot {
public:
    SoundSlot() : sample(nullptr) {}

    // Frees the slot, then decodes the file at path into it (the slot stays
    // empty when the file does not open or decode). Returns 1.
    int32_t Load(const char* path);
    // Plays the sample once on the first free channel at volume 0..100 (pan
    // is not used). The channel, or -1 when the slot is empty or no channel
    // is free.
    int32_t Play(int32_t pan, int32_t volume);
    // Channel -1 never plays.
    static int32_t IsPlaying(int32_t channel);
    // Halts every channel; returns 1.
    static int32_t HaltAll();
    // Frees the sample (stopping the channels that play it); the slot is empty.
    void Free();

    Mix_Chunk* sample;  // null when empty
};

extern SoundSystem* gSoundSystem;
extern SoundSlot* gSoundSlots;  // kSoundSlotCount slots
extern Mix_Music* gCurrentMusic;
// The music volume last set (0..1); -1.0 when not known, that is at load and
// after the music is stopped.
extern double gMusicVolume;

// Sound ids: channel + 256 x slot, as CmdPlaySound returns them.

// Loads a sample into slot min(slot, 127); a negative slot does nothing.
// The name is resolved through gDataArchive, and used as given when that
// fails. Returns 1.
double CmdLoadSound(const DynString& name, double slot, double unused);
// Plays slot min(slot, 127) at volume 0..1 (clamped; pan is accepted and
// unused). The sound id, or -1 for an empty or negative slot or when all
// 8 channels are busy.
double CmdPlaySound(double slot, double pan, double volume);
// 1.0 while the channel of the sound id plays; 0 for negative ids.
double CmdIsSoundPlaying(double id);
void CmdStopAllSounds();

// Stops the current music and plays the named file looped forever, at full
// music volume. A name with nothing behind it stops quietly; one that is
// there but does not open (a directory, unreadable, a link loop) prints
// "PLAYMUSIC:" and "<name>: <the system's reason>"; a file that does not
// load prints "PLAYMUSIC:" and the mixer's error. Music is MP3 only: the
// file is read whole (a regular file of at most 16 MiB) and refused, with
// "PLAYMUSIC:" and the reason, unless it is a stream the decoder can take
// safely (device/mp3_stream.h); the music then stays silent.
void PLAYMUSIC(const DynString& name);
void CmdStopMusic();
// Volume 0..1; the mixer is told only when it differs from the last one set.
void CmdSetMusicVolume(double volume);

// The sound thread mixes, and decodes the music, under the mixer's lock.
// Held by the main thread, it keeps that thread from its work until
// released: a flip's wait for the sync pulse holds it for a moment
// (device/sync_pulse.h). Nothing happens while the audio device is closed.
void HoldMixing();
void ReleaseMixing();

// Movies need a player this device does not have; they only say so.
void PLAYMOVIE(const DynString& name);
void LOOPMOVIE(const DynString& name);
double CmdMovieStatus();
