// Sprites, screens and fonts loaded through the data archive: loose files
// and archive members, missing and unreadable files.
#include <filesystem>
#include <string>

#include "files/le_bytes.h"
#include "gfx2d/commands_2d.h"
#include "support/memory_limit.h"
#include "tests/gfx2d/hand_made_png.h"
#include "tests/gfx2d/loading_fixture.h"

namespace {

using filestest::Bytes;

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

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
    // 15 x 8 pixels hold no 16 x 8 grid: refused with a line, built in.
    filestest::WriteFile("narrow.bmp", PictureBmp(15, 8));
    Output();
    CmdLoadFont(DynString("narrow.bmp"), 2);
    EXPECT_EQ(8, Screen().Font(2)->glyphWidth);
    EXPECT_EQ("File narrow.bmp is too small for a font: 15 x 8 pixels hold no grid of 16 x 8 glyphs.\n", Output());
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

// Pictures that cannot be shown, whatever their headers claim, leave every
// slot as a missing file would: the sprite empty, a screen as it was, no
// background, the built-in font. Each load that refuses one says why in a
// line naming the file (libpng speaks for itself on what it refuses).
TEST_F(SpriteLoadingTest, HostilePicturesLeaveSlotsAsForAMissingFile) {
    const Bytes picture = PictureBmp(4, 3);
    auto with = [](Bytes b, size_t at, uint32_t value) {
        lebytes::Store32(&b[at], value);
        return b;
    };
    const Bytes png = HandMadePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6});
    const Bytes hugeBmp = with(with(Bytes(picture.begin(), picture.begin() + 54), 18, 0x7FFFFFFF), 22, 0x7FFFFFFF);
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;  // after "File bad.bmp "; null: no line of ours
    } cases[] = {
        {"BMP of 2^31 - 1 x 2^31 - 1 pixels, 54 bytes", hugeBmp, "is too large: 2147483647 x 2147483647 pixels"},
        {"BMP 0 wide", with(picture, 18, 0), "has no pixels: 0 x 3."},
        {"BMP 0 high", with(picture, 22, 0), "has no pixels: 4 x 0."},
        {"BMP wider than a sprite records", PictureBmp(32768, 1), "is too large for a "},
        {"BMP of 16 bits per pixel", with(picture, 28, 16), "has 16 bits per pixel;"},
        {"BMP of 8 bits without palette", with(picture, 28, 8), "has a pixel of palette index "},
        {"PNG claiming 16384 x 16384 RGBA", HandMadePng(16384, 16384, 8, 6, {0, 1, 2, 3, 4}),
         "is too large: 16384 x 16384 pixels"},
        {"PNG of 2^31 - 1 x 2^31 - 1 pixels", HandMadePng(0x7FFFFFFF, 0x7FFFFFFF, 8, 6, {0, 1, 2, 3, 4}), nullptr},
        {"PNG cut inside the data", Bytes(png.begin(), png.end() - 16), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filestest::WriteFile("bad.bmp", c.file);
        Output();
        LOADSPRITE(DynString("pic.bmp"), 3);
        LOADSPRITE(DynString("bad.bmp"), 3);
        EXPECT_EQ(nullptr, Screen().Sprite(3)->pixels);
        EXPECT_EQ(0, Screen().Sprite(3)->width);
        EXPECT_EQ(-1, Screen().Info(3)->textureWidth);

        ASSERT_EQ(1, Screen().LoadScreen(5, "pic.bmp"));
        EXPECT_EQ(0, Screen().LoadScreen(5, "bad.bmp"));
        EXPECT_EQ(4, Screen().Screen(5)->width);

        Loadbmp(DynString("pic.bmp"));
        Loadbmp(DynString("bad.bmp"));
        EXPECT_EQ(nullptr, Screen().Screen(0)->pixels);

        CmdLoadFont(DynString("bad.bmp"), 2);
        EXPECT_EQ(8, Screen().Font(2)->glyphWidth);  // the built-in font

        const std::string said = Output();
        EXPECT_EQ(std::string::npos, said.find("not a PNG file")) << said;
        if (c.reason != nullptr) {
            EXPECT_EQ(4u, CountOf(said, std::string("File bad.bmp ") + c.reason)) << said;
        }
    }
}

// With little memory left, a picture too large to hold fails like a damaged
// one: nothing throws out of the loader.
TEST_F(SpriteLoadingTest, APictureLargerThanMemoryLeavesTheSlotEmpty) {
    if (!MemoryLimitsWork()) GTEST_SKIP() << "address-space limits do not take effect here";
    // 2048 x 2048 pixels of 24 bits: 12 MiB of rows, all of them in the
    // (sparse) file.
    Bytes header = PictureBmp(4, 3);
    header.resize(54);
    lebytes::Store32(&header[18], 2048);
    lebytes::Store32(&header[22], 2048);
    filestest::WriteFile("big.bmp", header);
    std::filesystem::resize_file("big.bmp", 54 + 2048 * 2048 * 3);
    const int status = RunWithMemoryHeadroom(8u << 20, [this] {
        LOADSPRITE(DynString("big.bmp"), 3);
        return Screen().Sprite(3)->pixels == nullptr && Screen().Info(3)->textureWidth == -1 ? 0 : 1;
    });
    EXPECT_TRUE(ExitedWithZero(status)) << status;
}

}  // namespace
