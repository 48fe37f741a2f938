// Sound and music through the real SDL_mixer, on SDL's dummy audio driver,
// and on its disk driver to hear that something really plays. The test
// makes its own sample (a WAV tone) and music (the same kind of tone encoded
// by lame).
#include "device/sound.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "files/archive.h"
#include "runtime/dyn_string.h"
#include "support/engine_state.h"

namespace {

namespace fs = std::filesystem;

// A 16-bit mono PCM WAV holding a sine tone.
void WriteToneWav(const fs::path& path, uint32_t rate, double seconds, double frequency) {
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t value, int32_t size) {
        for (int32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    auto tag = [&bytes](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    tag("RIFF");
    put(36 + frames * 2, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double s = 12000.0 * std::sin(2.0 * M_PI * frequency * i / rate);
        put(static_cast<uint16_t>(static_cast<int16_t>(s)), 2);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The largest absolute sample of a raw signed 16-bit little-endian file.
int32_t PeakOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    int32_t peak = 0;
    for (char b[2]; in.read(b, 2);) {
        const int16_t s = static_cast<int16_t>(static_cast<uint8_t>(b[0]) | (static_cast<uint8_t>(b[1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int32_t>(s)));
    }
    return peak;
}

class SoundTest : public EngineTest {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/press_sound_XXXXXX";
        dir_ = mkdtemp(pattern);
        // Long enough to be still playing whenever a test looks.
        WriteToneWav(dir_ / "beep.wav", 8000, 20.0, 880.0);
        WriteToneWav(dir_ / "tune.wav", 44100, 1.5, 440.0);
        const std::string lame = "lame --quiet '" + (dir_ / "tune.wav").string() + "' '" + (dir_ / "tune.mp3").string() + "'";
        ASSERT_EQ(std::system(lame.c_str()), 0) << "lame is needed (tools/packages.txt)";
        std::ofstream(dir_ / "junk.dat") << "this is neither a sound nor music";
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override {
        EngineTest::SetUp();
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        gDataArchive = new ArchiveHandle;
        gMusicArchive = new ArchiveHandle;
        OpenAudio();
    }
    void TearDown() override {
        CloseAudio();
        delete gDataArchive;
        delete gMusicArchive;
        EngineTest::TearDown();
    }
    static void OpenAudio() {
        gSoundSystem = new SoundSystem;
        gSoundSlots = new SoundSlot[kSoundSlotCount];
    }
    static void CloseAudio() {
        CmdStopMusic();
        for (int32_t i = kSoundSlotCount - 1; i >= 0; --i) gSoundSlots[i].Free();
        delete[] gSoundSlots;
        gSoundSystem->Close();
        delete gSoundSystem;
        gSoundSlots = nullptr;
        gSoundSystem = nullptr;
    }
    static DynString File(const char* name) { return DynString((dir_ / name).c_str()); }
    // Quietly, as the name look-ups report every step.
    static void Load(const char* name, double slot) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(CmdLoadSound(File(name), slot, 0.0), 1.0);
        ::testing::internal::GetCapturedStdout();
    }
    static std::string PlayMusic(const char* name) {
        ::testing::internal::CaptureStdout();
        PLAYMUSIC(File(name));
        return ::testing::internal::GetCapturedStdout();
    }

    static fs::path dir_;
};
fs::path SoundTest::dir_;

TEST_F(SoundTest, OpensTheMixerAsSet) {
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    ASSERT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 1) << SDL_GetError();
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(format, AUDIO_S16LSB);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(Mix_AllocateChannels(-1), 8);
    EXPECT_EQ(Mix_Volume(0, -1), 128);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    EXPECT_EQ(gSoundSystem->word, 0);
}

TEST_F(SoundTest, SoundIdsCarrySlotAndChannel) {
    Load("beep.wav", 200);  // slots above 127 reach 127
    ASSERT_NE(gSoundSlots[127].sample, nullptr);
    EXPECT_EQ(gSoundSlots[200].sample, nullptr);
    EXPECT_EQ(CmdPlaySound(200, 0, 1), 32512.0);
    EXPECT_EQ(CmdPlaySound(127, 0, 1), 32513.0);
    Load("beep.wav", 5.9);
    EXPECT_EQ(CmdPlaySound(5.9, 0, 1), 1282.0);
    for (double id : {32512.0, 32513.0, 1282.0}) EXPECT_EQ(CmdIsSoundPlaying(id), 1.0) << id;
    EXPECT_EQ(CmdIsSoundPlaying(3.0), 0.0);
    EXPECT_EQ(CmdIsSoundPlaying(-1.0), 0.0);
    CmdStopAllSounds();
    for (double id : {32512.0, 32513.0, 1282.0}) EXPECT_EQ(CmdIsSoundPlaying(id), 0.0) << id;
}

TEST_F(SoundTest, NegativeSlotsDoNothing) {
    Load("beep.wav", 0);
    for (double slot : {-1.0, -128.0, -1e12}) {
        Load("beep.wav", slot);
        EXPECT_EQ(CmdPlaySound(slot, 0, 1), -1.0) << slot;
    }
    for (int32_t i = 1; i < kSoundSlotCount; ++i) EXPECT_EQ(gSoundSlots[i].sample, nullptr) << i;
    EXPECT_FALSE(Mix_Playing(-1));
    // A fraction above -1 truncates to slot 0.
    EXPECT_EQ(CmdPlaySound(-0.5, 0, 1), 0.0);
}

TEST_F(SoundTest, VolumeMapsOntoTheMixer) {
    Load("beep.wav", 1);
    const std::pair<double, int> cases[] = {
        {1.5, 128}, {1.0, 128}, {0.999, 126}, {0.5, 64}, {0.01, 1}, {0.0, 0}, {-1.0, 0},
    };
    for (const auto& [volume, mixer] : cases) {
        for (double pan : {-2.0, 0.3, 1.0}) {
            ASSERT_GE(CmdPlaySound(1, pan, volume), 256.0);
            EXPECT_EQ(Mix_VolumeChunk(gSoundSlots[1].sample, -1), mixer) << volume;
            CmdStopAllSounds();
        }
    }
}

TEST_F(SoundTest, EmptySlotsAndBusyChannels) {
    Load("beep.wav", 2);
    ASSERT_NE(gSoundSlots[2].sample, nullptr);
    Load("missing.wav", 2);  // the old sample goes, nothing comes
    EXPECT_EQ(gSoundSlots[2].sample, nullptr);
    EXPECT_EQ(CmdPlaySound(2, 0, 1), -1.0);
    Load("junk.dat", 2);
    EXPECT_EQ(gSoundSlots[2].sample, nullptr);

    Load("beep.wav", 3);
    std::vector<double> ids;
    for (int32_t i = 0; i < 8; ++i) ids.push_back(CmdPlaySound(3, 0, 1));
    EXPECT_EQ(ids, (std::vector<double>{768, 769, 770, 771, 772, 773, 774, 775}));
    EXPECT_EQ(CmdPlaySound(3, 0, 1), -1.0);  // all 8 channels busy
    CmdStopAllSounds();
    EXPECT_EQ(CmdPlaySound(3, 0, 1), 768.0);
}

TEST_F(SoundTest, PlayMusicSequences) {
    EXPECT_EQ(gMusicVolume, -1.0);
    EXPECT_EQ(PlayMusic("tune.mp3"), "");
    ASSERT_NE(gCurrentMusic, nullptr);
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);
    EXPECT_EQ(gMusicVolume, 1.0);

    CmdSetMusicVolume(0.25);
    EXPECT_EQ(Mix_VolumeMusic(-1), 32);
    Mix_VolumeMusic(10);
    CmdSetMusicVolume(0.25);  // unchanged: the mixer is not told
    EXPECT_EQ(Mix_VolumeMusic(-1), 10);
    CmdSetMusicVolume(0.5);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);

    // The next music starts at full volume, found whatever its letter case.
    PlayMusic("TUNE.MP3");
    ASSERT_NE(gCurrentMusic, nullptr);
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);
    EXPECT_EQ(gMusicVolume, 1.0);

    // A name that does not resolve stops the music without a word of its own.
    const std::string missing = PlayMusic("none.mp3");
    EXPECT_EQ(missing.find("PLAYMUSIC"), std::string::npos) << missing;
    EXPECT_EQ(gCurrentMusic, nullptr);
    EXPECT_FALSE(Mix_PlayingMusic());
    EXPECT_EQ(gMusicVolume, -1.0);

    // A file that does not load says so, and the volume is full again.
    CmdSetMusicVolume(0.5);
    const std::string junk = PlayMusic("junk.dat");
    EXPECT_EQ(junk.rfind("PLAYMUSIC:\n", 0), 0u) << junk;
    EXPECT_GT(junk.size(), std::string("PLAYMUSIC:\n\n").size());
    EXPECT_EQ(gCurrentMusic, nullptr);
    EXPECT_EQ(gMusicVolume, 1.0);
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);

    PlayMusic("tune.mp3");
    CmdStopMusic();
    EXPECT_EQ(gCurrentMusic, nullptr);
    EXPECT_FALSE(Mix_PlayingMusic());
    EXPECT_EQ(gMusicVolume, -1.0);
}

TEST_F(SoundTest, MoviesOnlySaySo) {
    ::testing::internal::CaptureStdout();
    PLAYMOVIE(File("a.mpg"));
    LOOPMOVIE(File("a.mpg"));
    EXPECT_EQ(CmdMovieStatus(), 0.0);
    const std::string line = "PLAYMOVIE + LOOPMOVIE only on Win32\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), line + line + line);
}

// Through the disk driver: a played sample and PLAYMUSIC of a real MP3 each
// put sound, not silence, into the mixed output.
TEST_F(SoundTest, SampleAndMusicAreHeard) {
    CloseAudio();
    const std::string driver = std::getenv("SDL_AUDIODRIVER");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    const auto record = [](const char* output, auto play) {
        const fs::path out = dir_ / output;
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        OpenAudio();
        play();
        // Wait for half a second of output after the start of play (silence
        // may come before it); the audio thread writes it.
        std::error_code ec;
        const uintmax_t wanted = fs::file_size(out, ec) + 44100u * 2 * 2 / 2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fs::file_size(out, ec) < wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        CloseAudio();
        return PeakOf(out);
    };
    const int32_t silence = record("silence.raw", [] {});
    const int32_t sample = record("sample.raw", [] {
        Load("beep.wav", 4);
        EXPECT_GE(CmdPlaySound(4, 0, 1), 0.0);
    });
    const int32_t music = record("music.raw", [] { PlayMusic("tune.mp3"); });
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    OpenAudio();
    EXPECT_EQ(silence, 0);
    EXPECT_GT(sample, 2000);
    EXPECT_GT(music, 2000);
}

}  // namespace
