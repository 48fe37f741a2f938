// The asset files the games load: present, readable by the engine's readers,
// of the sizes the games place them at, with exact transparent pixels, and
// music the mixer plays at the length and level it was made at.
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "device/sound.h"
#include "files/archive.h"
#include "game/slots.h"
#include "gfx2d/rgba_image.h"
#include "runtime/dyn_string.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
const fs::path kAssets = PRESS_ASSETS_DIR;
constexpr int32_t kKey = 0x8000FF;  // red 255, green 0, blue 128 as 0x00BBGGRR

// Reads a picture as the loaders do (BMP first, then PNG), with the key.
bool Read(RgbaImage& image, const std::string& name) {
    const std::string path = (kAssets / name).string();
    return image.ReadBmp(path.c_str(), kKey) != 0 || image.ReadPng(path.c_str(), kKey) != 0;
}

int32_t TransparentPixels(const RgbaImage& image) {
    int32_t n = 0;
    for (int32_t i = 0; i < image.width * image.height; ++i) n += image.pixels[i * 4 + 3] == 0 ? 1 : 0;
    return n;
}

TEST(Assets, EveryPictureReadsAtTheSizeItIsUsedAt) {
    // Backgrounds fill the screen, fonts are 16 x 8 cells of 8 x 8; the
    // menu pictures fit their grid cells (137 x 101 apart, the frame two
    // pixels outside the picture); balls stay on screen at their bounce
    // bounds (310, 230).
    struct Expect {
        const char* name;
        int32_t minW, maxW, minH, maxH;
        bool keyed;  // has transparent pixels
    };
    const Expect expects[] = {
        {"banner.png", 320, 320, 240, 240, false},   {"prbg.png", 320, 320, 240, 240, false},
        {"sliders.png", 320, 320, 240, 240, false},  {"burstglow.png", 320, 320, 240, 240, false},
        {"snsmalfont.png", 128, 128, 64, 64, false}, {"ssmalfont.png", 128, 128, 64, 64, false},
        {"gsmalfont.png", 128, 128, 64, 64, false},  {"slpic.png", 1, 133, 1, 97, false},
        {"bgpic.png", 1, 133, 1, 97, false},         {"snpic.png", 1, 133, 1, 97, false},
        {"prsel.png", 4, 137, 4, 101, true},         {"box.png", 1, 320, 1, 240, false},
        {"box2.png", 1, 320, 1, 240, false},         {"cross.bmp", 1, 32, 1, 32, true},
        {"S.bmp", 1, 16, 1, 16, true},               {"H.bmp", 1, 16, 1, 16, true},
        {"smalfont.bmp", 128, 128, 64, 64, false},
    };
    for (const Expect& e : expects) {
        RgbaImage image;
        ASSERT_TRUE(Read(image, e.name)) << e.name;
        EXPECT_GE(image.width, e.minW) << e.name;
        EXPECT_LE(image.width, e.maxW) << e.name;
        EXPECT_GE(image.height, e.minH) << e.name;
        EXPECT_LE(image.height, e.maxH) << e.name;
        EXPECT_EQ(TransparentPixels(image) > 0, e.keyed) << e.name;
    }
    // The frame is hollow and encloses a picture with two pixels to spare.
    RgbaImage frame, picture;
    ASSERT_TRUE(Read(frame, "prsel.png") && Read(picture, "slpic.png"));
    EXPECT_EQ(frame.width, picture.width + 4);
    EXPECT_EQ(frame.height, picture.height + 4);
    EXPECT_EQ(TransparentPixels(frame), picture.width * picture.height);

    const char* const series[][2] = {{"r", "4"}, {"s", "7"}, {"e", "6"}};
    for (const auto& s : series) {
        for (int32_t i = 1; i <= std::atoi(s[1]); ++i) {
            const std::string name = std::string(s[0]) + std::to_string(i) + ".bmp";
            RgbaImage image;
            ASSERT_TRUE(Read(image, name)) << name;
            EXPECT_GT(TransparentPixels(image), 0) << name;
            if (s[0][0] == 's') {
                EXPECT_LE(image.width, 10) << name;
                EXPECT_LE(image.height, 10) << name;
            }
        }
    }
}

// The slots table: every file it names is shipped and reads, and no slot is
// filled twice by the files loaded together (a group with the shared one).
TEST(Assets, EverySlotFileIsShippedAndNoSlotIsFilledTwice) {
    for (const SlotFile& s : kSlotFiles) {
        RgbaImage image;
        EXPECT_TRUE(Read(image, s.file)) << s.file << ": " << s.what;
        std::set<std::pair<SlotKind, double>> filled;
        for (const SlotFile& other : kSlotFiles) {
            if (other.group != s.group && other.group != SlotGroup::kShared) continue;
            EXPECT_TRUE(filled.insert({other.kind, other.slot}).second) << other.file << " with " << s.file;
        }
    }
}

TEST(Assets, BitmapsAre24BitWithTheInfoHeader) {
    for (const auto& entry : fs::directory_iterator(kAssets)) {
        if (entry.path().extension() != ".bmp") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        uint8_t h[30] = {};
        in.read(reinterpret_cast<char*>(h), sizeof h);
        EXPECT_EQ(h[0], 'B');
        EXPECT_EQ(h[1], 'M');
        EXPECT_EQ(h[14] | h[15] << 8 | h[16] << 16 | h[17] << 24, 40) << entry.path();
        EXPECT_EQ(h[28] | h[29] << 8, 24) << entry.path();
    }
}

TEST(Assets, FontsAreBlackTransparentGlyphGrids) {
    for (const char* name : {"smalfont.bmp", "snsmalfont.png", "ssmalfont.png", "gsmalfont.png"}) {
        RgbaImage image;
        ASSERT_TRUE(Read(image, name));
        auto cellInk = [&](int32_t code) {
            int32_t ink = 0;
            for (int32_t y = (code / 16) * 8; y < (code / 16) * 8 + 8; ++y) {
                for (int32_t x = (code % 16) * 8; x < (code % 16) * 8 + 8; ++x) {
                    const uint8_t* p = image.pixels + (y * image.width + x) * 4;
                    ink += (p[0] | p[1] | p[2]) != 0 ? 1 : 0;
                }
            }
            return ink;
        };
        EXPECT_EQ(cellInk(0), 0) << name;
        EXPECT_EQ(cellInk(' '), 0) << name;
        for (const char c : std::string("0123456789:/AZaz")) EXPECT_GT(cellInk(c), 0) << name << " " << c;
    }
}

// The letters that reach below the baseline do so, inside their own 8 x 8
// cell: their face (the bright pixels; the outline is dark) begins at the
// x-height of 'x' and ends below its baseline. Every other glyph ends on
// the baseline or above it.
TEST(Assets, FontsHaveDescendersInsideTheirCells) {
    for (const char* name : {"smalfont.bmp", "snsmalfont.png", "ssmalfont.png", "gsmalfont.png"}) {
        RgbaImage image;
        ASSERT_TRUE(Read(image, name));
        ASSERT_EQ(image.width, 128) << name;
        ASSERT_EQ(image.height, 64) << name;
        // The first and last rows of the cell with face pixels; {8, -1} when none.
        auto faceRows = [&](int32_t code) {
            std::pair<int32_t, int32_t> rows{8, -1};
            for (int32_t row = 0; row < 8; ++row) {
                for (int32_t x = (code % 16) * 8; x < (code % 16) * 8 + 8; ++x) {
                    const uint8_t* p = image.pixels + (((code / 16) * 8 + row) * image.width + x) * 4;
                    if (std::max({p[0], p[1], p[2]}) < 100) continue;
                    rows.first = std::min(rows.first, row);
                    rows.second = std::max(rows.second, row);
                }
            }
            return rows;
        };
        const auto [xHeight, baseline] = faceRows('x');
        ASSERT_LT(baseline, 7) << name << ": room below the baseline";
        const std::string descending = "gjpqy";
        for (int32_t code = 33; code < 127; ++code) {
            const auto [top, bottom] = faceRows(code);
            if (descending.find(static_cast<char>(code)) == std::string::npos) {
                EXPECT_LE(bottom, baseline) << name << " " << static_cast<char>(code);
                continue;
            }
            EXPECT_GT(bottom, baseline) << name << " " << static_cast<char>(code);
            if (code != 'j') {
                EXPECT_EQ(top, xHeight) << name << " " << static_cast<char>(code);
            }
        }
    }
}

TEST(Assets, PuzzlePicturesAre240Square) {
    int32_t count = 0;
    for (const auto& entry : fs::directory_iterator(kAssets / "Pics")) {
        if (entry.path().extension() != ".png") continue;
        RgbaImage image;
        ASSERT_EQ(image.ReadPng(entry.path().c_str(), kKey), 1) << entry.path();
        EXPECT_EQ(image.width, 240) << entry.path();
        EXPECT_EQ(image.height, 240) << entry.path();
        ++count;
    }
    EXPECT_GE(count, 2);
}

TEST(Assets, MusicPlays) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    gMusicArchive = new ArchiveHandle;
    gSoundSystem = new SoundSystem;
    for (const char* name : {"burstglow.mp3", "Popcorn.mp3"}) {
        ::testing::internal::CaptureStdout();
        PLAYMUSIC(DynString((kAssets / name).c_str()));
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("PLAYMUSIC"), std::string::npos) << name << ": " << said;
        EXPECT_EQ(Mix_PlayingMusic(), 1) << name;
        CmdStopMusic();
    }
    gSoundSystem->Close();
    delete gSoundSystem;
    delete gMusicArchive;
    gSoundSystem = nullptr;
    gMusicArchive = nullptr;
}

// Decoded by lame rather than the decoder the game plays them with. The
// figures are those of the loops as first made: a tune written anew must
// still run as long and sound as loud beside the other one.
TEST(Assets, MusicKeepsItsLengthAndLevel) {
    struct Expect {
        const char* name;
        double seconds, rmsDb, peakDb;  // decibels below full scale
    };
    const Expect expects[] = {{"burstglow.mp3", 8.623, -13.55, -0.42}, {"Popcorn.mp3", 7.003, -14.59, -1.41}};
    const fs::path raw = fs::temp_directory_path() / ("press_music_" + std::to_string(getpid()) + ".raw");
    for (const Expect& e : expects) {
        // 16-bit little-endian mono at the file's own 22,050 Hz.
        const ChildResult r =
            RunChild("/usr/bin/lame", {"--quiet", "--decode", "-t", (kAssets / e.name).string(), raw.string()}, {});
        ASSERT_EQ(r.status, 0) << e.name << ": " << r.output << " (lame is needed, tools/packages.txt)";
        std::ifstream in(raw, std::ios::binary);
        double squares = 0;
        int32_t peak = 0, count = 0;
        for (uint8_t b[2]; in.read(reinterpret_cast<char*>(b), 2); ++count) {
            const int32_t s = static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
            squares += static_cast<double>(s) * s;
            peak = std::max(peak, std::abs(s));
        }
        ASSERT_GT(count, 0) << e.name;
        EXPECT_NEAR(count / 22050.0, e.seconds, 0.05) << e.name;
        EXPECT_NEAR(20 * std::log10(std::sqrt(squares / count) / 32768), e.rmsDb, 1.0) << e.name;
        EXPECT_NEAR(20 * std::log10(peak / 32768.0), e.peakDb, 1.0) << e.name;
    }
    fs::remove(raw);
}

}  // namespace
