// The built program among hostile files and little memory: a music file of
// random bytes, assets that are a FIFO or a link to a device, and address
// space limits swept across the edge where the chain game starts to play.
// The program must end by itself, through program end, with status 0 or 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "device/mp3_stream.h"
#include "support/game_copy.h"
#include "support/memory_limit.h"

namespace {

namespace fs = std::filesystem;

constexpr char kOutOfMemory[] = "Out of memory: the program ends.\n";
constexpr char kNoDisplay[] = "Pressorama cannot start: the display could not be set up\n";

// From the title screen into the chain game (it starts its music), a tap in
// the first level, and the exit combination.
constexpr char kChainScript[] =
    "200 touch 160 120\n250 lift\n900 touch 200 80\n1000 lift\n1050 press a\n1070 release a\n"
    "1765 touch 200 80\n1865 lift\n2500 press exit\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void WriteRandomBytes(const fs::path& path, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xffu);
    std::ofstream(path, std::ios::binary) << bytes;
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override { program_ = CopyGame(PRESSORAMA_PATH, run_.Directory() / "game"); }
    fs::path Asset(const char* name) const { return program_.parent_path() / name; }
    ChildResult PlayChain() {
        run_.SetInputScript(kChainScript);
        return run_.Run(program_.string(), {}, 60.0);
    }

    HeadlessRun run_;
    fs::path program_;
};

// Our own music files, as the asset scripts make them, pass the check for
// the mixer's format.
TEST(ShippedMusic, PassesTheDecoderCheck) {
    int32_t checked = 0;
    for (const auto& entry : fs::directory_iterator(PRESS_ASSETS_DIR)) {
        if (entry.path().extension() != ".mp3") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Mp3Stream stream;
        const char* why = "";
        EXPECT_TRUE(CheckMp3Stream(bytes.data(), bytes.size(), MixerFormat{44100, AUDIO_S16LSB, 2}, stream, why))
            << entry.path() << ": " << why;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// A 256 KiB file of random bytes in place of the chain game's music is
// refused before the decoder sees it, with a message; the game plays on
// silently and ends normally. The mixer really mixes (into /dev/null), so
// a decoder fed the file would run over its buffers here.
TEST_F(HostileFiles, RandomMusicIsRefusedWithAMessage) {
    WriteRandomBytes(Asset("burstglow.mp3"), 262144, 1);
    run_.SetEnvironment("SDL_AUDIODRIVER", "disk");
    run_.SetEnvironment("SDL_DISKAUDIOFILE", "/dev/null");
    run_.SetEnvironment("SDL_DISKAUDIODELAY", "1");
    const ChildResult r = PlayChain();
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "PLAYMUSIC:\nnot a well-formed MP3 stream: ")) << r.output;
}

// Assets that are no regular files: each fails as a missing file would,
// at once, and the program neither blocks on it nor hangs at exit.
TEST_F(HostileFiles, AssetsThatAreNoRegularFilesFailAsMissingOnes) {
    const struct {
        const char* name;
        bool fifo;  // else a link to /dev/zero
    } cases[] = {
        {"smalfont.bmp", true},
        {"banner.png", true},
        {"burstglow.mp3", true},
        {"burstglow.mp3", false},
        {"gsmalfont.png", false},
    };
    for (const auto& c : cases) {
        const fs::path path = Asset(c.name);
        const fs::path kept = path.string() + ".kept";
        fs::rename(path, kept);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        } else {
            fs::create_symlink("/dev/zero", path);
        }
        const ChildResult r = PlayChain();
        EXPECT_FALSE(r.timedOut) << c.name << ": " << r.output;
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.output;
        fs::remove(path);
        fs::rename(kept, path);
    }
}

// Music that is there but does not open (a directory, a link to itself)
// is refused with "PLAYMUSIC:" and a line naming it with the system's
// reason; the game plays on silently and ends normally.
TEST_F(HostileFiles, MusicThatDoesNotOpenSaysWhy) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        int error;
    } cases[] = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, EISDIR},
        {"link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, ELOOP},
    };
    const fs::path music = Asset("burstglow.mp3");
    const fs::path kept = music.string() + ".kept";
    fs::rename(music, kept);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(music);
        const ChildResult r = PlayChain();
        fs::remove(music);
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Contains(r.output, std::string("PLAYMUSIC:\nburstglow.mp3: ") + std::strerror(c.error) + "\n"))
            << r.output;
    }
    fs::rename(kept, music);
}

// Address-space limits from well below the least the chain game needs to
// a little above it, in 64 KiB steps near the edge: every run ends with
// status 0, or with status 1 and a line saying what ran out; never by a
// signal.
TEST_F(HostileFiles, TooLittleMemoryEndsCleanly) {
    if (!MemoryLimitsWork()) GTEST_SKIP() << "address-space limits do not take effect here";
    auto runWithin = [this](int64_t kib) {
        run_.SetInputScript(kChainScript);
        const ChildResult r = run_.Run("/bin/sh", {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\"",
                                                   program_.string()},
                                       60.0);
        EXPECT_FALSE(r.timedOut) << kib << " KiB: " << r.output;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << kib << " KiB: status " << r.status << "\n" << r.output;
        if (r.status == 1) {
            EXPECT_TRUE(Contains(r.output, kOutOfMemory) || Contains(r.output, kNoDisplay)) << kib << " KiB: " << r.output;
        }
        return r.status == 0;
    };
    // The least limit at which the game plays, to 64 KiB.
    int64_t fails = 64 * 1024, plays = 1024 * 1024;  // 64 MiB: too little for the display
    ASSERT_FALSE(runWithin(fails));
    ASSERT_TRUE(runWithin(plays));
    while (plays - fails > 64) {
        const int64_t middle = (fails + plays) / 2 / 64 * 64;
        (runWithin(middle) ? plays : fails) = middle;
    }
    int32_t outOfMemory = 0;
    for (int64_t kib = plays - 1024; kib <= plays + 256; kib += 64) {
        if (!runWithin(kib)) ++outOfMemory;
    }
    EXPECT_GT(outOfMemory, 0) << "the sweep never reached the edge at " << plays << " KiB";
}

}  // namespace
