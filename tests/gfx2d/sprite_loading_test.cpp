// Sprites, screens and fonts loaded through the data archive: loose files
// and archive members, missing and unreadable files, and the cross-fade.
#include <filesystem>
#include <string>

#include "files/archive.h"
#include "files/archive_builder.h"
#include "gfx2d/commands_2d.h"
#include "gfx2d/image_writer.h"
#include "runtime/engine_startup.h"
#include "screen_fixture.h"

namespace {

using filestest::Bytes;

constexpr uint32_t kKeyColour = 0x8000FF;  // red 255, green 0, blue 128

// A BMP of w x h pixels of B, G, R = (x, y, 200), with the key colour at
// (1, 0); written by the engine's own writer (no black pixels, which its key
// 0 would take for transparent).
Bytes PictureBmp(int32_t w, int32_t h) {
    std::vector<uint8_t> bgr;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            bgr.insert(bgr.end(), {static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), 200});
        }
    }
    bgr[3] = 0x80, bgr[4] = 0x00, bgr[5] = 0xFF;
    EXPECT_EQ(1, WriteBgrImageFile("made.bmp", bgr.data(), w, h, w, h, 1, 0));
    Bytes bytes = filestest::ReadFile("made.bmp");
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
        gDataArchive = nullptr;
        SetExtractDirectory(nullptr);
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

TEST_F(SpriteLoadingTest, ArchiveMemberAndLooseFileGiveTheSamePixels) {
    LOADSPRITE(DynString("pic.bmp"), 1);     // the loose file, other letter case
    LOADSPRITE(DynString("SPRITE.BMP"), 2);  // the archive member
    const SpriteRecord& loose = *Screen().Sprite(1);
    const SpriteRecord& member = *Screen().Sprite(2);
    ASSERT_EQ(4, loose.width);
    ASSERT_EQ(3, loose.height);
    EXPECT_EQ(Pixels(loose), Pixels(member));
    // Pixel (2, 1) is R 200, G 2, B 3; (1, 0) is the key.
    EXPECT_EQ(PackColour(200 | 2 << 8 | 3 << 16), loose.pixels[1 * 4 + 2]);
    EXPECT_EQ(1, loose.hasKey);
    EXPECT_EQ(loose.key, loose.pixels[1]);
    const SpriteInfo& info = *Screen().Info(2);
    EXPECT_EQ(4, info.imageWidth);
    EXPECT_EQ(4, info.textureWidth);
    EXPECT_EQ(3, info.imageHeight);
    EXPECT_EQ(3, info.textureHeight);
}

TEST_F(SpriteLoadingTest, MissingAndUnreadableFilesLeaveTheSlotEmpty) {
    filestest::WriteFile("junk.bmp", filestest::BytesOf("not a picture"));
    LOADSPRITE(DynString("pic.bmp"), 3);
    Output();
    LOADSPRITE(DynString("nope.bmp"), 3);
    EXPECT_NE(std::string::npos, Output().find("LOADSPRITE: failed to open file: nope.bmp\n"));
    EXPECT_EQ(nullptr, Screen().Sprite(3)->pixels);
    EXPECT_EQ(-1, Screen().Info(3)->textureWidth);
    EXPECT_EQ(-1, Screen().Info(3)->textureHeight);

    LOADSPRITE(DynString("pic.bmp"), 3);
    CmdTryLoadSprite(DynString("junk.bmp"), 3);
    EXPECT_EQ(0, Screen().Sprite(3)->width);
    CmdTryLoadSprite(DynString("nope.bmp"), 3);
    EXPECT_EQ(std::string::npos, Output().find("LOADSPRITE"));
    LOADSPRITE(DynString("pic.bmp"), 70000);  // no such slot: ignored
    EXPECT_EQ(0, Screen().LoadSprite(-1, "pic.bmp", kKeyColour));

    // A screen keeps its picture when the new one cannot be read.
    ASSERT_EQ(1, Screen().LoadScreen(5, "pic.bmp"));
    EXPECT_EQ(0, Screen().LoadScreen(5, "junk.bmp"));
    EXPECT_EQ(4, Screen().Screen(5)->width);
    EXPECT_EQ(0, Screen().Screen(5)->hasKey);  // screens have no colour key
}

TEST_F(SpriteLoadingTest, AnimationSpritesGetTheirFrameSize) {
    CmdLoadAnimSprite(DynString("nope.bmp"), 6, 16, 16);
    EXPECT_EQ(0, Screen().Info(6)->frameWidth);
    CmdLoadAnimSprite(DynString("sheet.bmp"), 6, 16, 8);
    EXPECT_EQ(64, Screen().Sprite(6)->width);
    EXPECT_EQ(16, Screen().Info(6)->frameWidth);
    EXPECT_EQ(8, Screen().Info(6)->frameHeight);
}

TEST_F(SpriteLoadingTest, FontsFallBackToTheBuiltInFont) {
    CmdLoadFont(DynString("nope.bmp"), 40);
    EXPECT_EQ(31, gCurrentFont);
    EXPECT_EQ(8, Screen().Font(31)->glyphWidth);  // the built-in 8 x 8 cells
    CmdLoadFont(DynString("junk.bmp"), 2);
    EXPECT_EQ(2, gCurrentFont);
    EXPECT_EQ(8, Screen().Font(2)->glyphHeight);
    CmdLoadFont(DynString("sheet.bmp"), 2);  // 64 x 32: 16 x 8 glyphs of 4 x 4
    EXPECT_EQ(4, Screen().Font(2)->glyphWidth);
    EXPECT_EQ(4, Screen().Font(2)->glyphHeight);
}

TEST_F(SpriteLoadingTest, NamesLongerThanTheStringBufferResolve) {
    // A path of more than 512 bytes: the resolver writes into a buffer of
    // its own, never into the caller's string.
    std::string dirs;
    for (int i = 0; i < 3; ++i) {
        dirs += std::string(200, static_cast<char>('a' + i)) + "/";
        std::filesystem::create_directory(dirs);
    }
    std::filesystem::copy_file("PIC.BMP", dirs + "pic.bmp");
    const DynString name((dirs + "pic.bmp").c_str());
    LOADSPRITE(name, 8);
    EXPECT_EQ(4, Screen().Sprite(8)->width);
    EXPECT_EQ(dirs + "pic.bmp", name.CStr());
}

TEST_F(SpriteLoadingTest, BackgroundLoading) {
    Output();
    Loadbmp(DynString("nope.bmp"));
    const std::string out = Output();
    const size_t a = out.find("Loadbmp\n"), b = out.find("Cratepaking\n"), c = out.find("failed\n");
    EXPECT_TRUE(a != std::string::npos && b > a && c != std::string::npos && c > b) << out;
    Back(0, 0) = 0x1234;
    Screen().Present();
    EXPECT_EQ(0, Back(0, 0));  // no background: the next frame starts black

    Loadbmp(DynString("pic.bmp"));
    EXPECT_NE(std::string::npos, Output().find("OK?\n"));
    EXPECT_EQ(PackColour(200 | 1 << 8 | 1 << 16), Back(0, 0));  // drawn at once
    Screen().Present();
    EXPECT_EQ(PackColour(200 | 1 << 8 | 1 << 16), Back(0, 0));  // and at every frame

    Loadbmp(DynString("junk.bmp"));
    EXPECT_EQ(nullptr, Screen().Screen(0)->pixels);
}

TEST_F(SpriteLoadingTest, CrossFadeRunsBoundedFramesOnTheVirtualClock) {
    Screen().FillRect(0, 0, 320, 240, 0x00FFFFFF);  // the old picture
    const uint64_t shown = platform::pc::Machine().ShownFrameCount();
    const uint32_t start = platform::TicksMs();
    CmdLoadBackgroundFade(DynString("pic.bmp"));
    const uint32_t took = platform::TicksMs() - start;
    const uint64_t frames = platform::pc::Machine().ShownFrameCount() - shown;
    // 1.5 s at 60 frames per second, then the final frame.
    EXPECT_GE(took, 1500u);
    EXPECT_LE(took, 1500u + 3 * 17);
    EXPECT_GE(frames, 89u);
    EXPECT_LE(frames, 93u);
    EXPECT_EQ(4, Screen().Screen(0)->width);
    EXPECT_EQ(nullptr, Screen().Screen(1)->pixels);
    EXPECT_EQ(nullptr, Screen().Screen(2)->pixels);
    EXPECT_EQ(0, gDisplay.alphaMode);

    CmdLoadBackgroundFade(DynString("nope.bmp"));  // unresolved: nothing happens
    EXPECT_EQ(4, Screen().Screen(0)->width);
}

}  // namespace
