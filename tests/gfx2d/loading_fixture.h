// Pictures for the loading commands: a loose BMP and an archive holding two
// more, resolved through the data archive, with the screen set up.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/archive.h"
#include "files/archive_builder.h"
#include "gfx2d/image_writer.h"
#include "tests/gfx2d/screen_fixture.h"

inline constexpr uint32_t kKeyColour = 0x8000FF;  // red 255, green 0, blue 128

// A BMP of w x h pixels of B, G, R = (x, y, 200), with the key colour at
// (1, 0); written by the engine's own writer (no black pixels, which its key
// 0 would take for transparent).
inline filestest::Bytes PictureBmp(int32_t w, int32_t h) {
    std::vector<uint8_t> bgr;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            bgr.insert(bgr.end(), {static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), 200});
        }
    }
    bgr[3] = 0x80, bgr[4] = 0x00, bgr[5] = 0xFF;
    EXPECT_EQ(1, WriteBgrImageFile("made.bmp", bgr.data(), w, h, w, h, 1, 0));
    filestest::Bytes bytes = filestest::ReadFile("made.bmp");
    std::filesystem::remove("made.bmp");
    return bytes;
}

class SpriteLoadingTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        dir_.Enter();
        SetExtractDirectory(dir_.Path().c_str());
        gDataArchive = &archive_;
        filestest::WriteFile("PIC.BMP", PictureBmp(4, 3));
        const auto container =
            filestest::BuildContainer(filestest::BytesOf("executable"),
                                      {{"Sprite.bmp", filestest::PackMember(PictureBmp(4, 3))},
                                       {"sheet.bmp", filestest::PackMember(PictureBmp(64, 32))}});
        filestest::WriteFile("game.gpe", container.bytes);
        archive_.SetContainer("game.gpe");
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::fputs(out.c_str(), stderr);  // failure reports go to standard output
        ScreenTest::TearDown();
    }
    static std::string Output() {
        std::string text = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return text;
    }
    static std::vector<uint16_t> Pixels(const SpriteRecord& s) {
        return s.pixels == nullptr ? std::vector<uint16_t>{} : std::vector<uint16_t>(s.pixels, s.pixels + s.width * s.height);
    }

    filestest::ScratchDir dir_;
    ArchiveHandle archive_;
};
