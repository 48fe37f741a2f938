// Picture files as other programs write them, met by the built program as
// its title picture (banner.png, read as a BMP first, then as a PNG): BMP
// layouts every viewer reads, grey PNGs with transparency, and a PNG that
// claims more pixels than the handheld could ever hold.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/game_copy.h"
#include "tests/gfx2d/hand_made_png.h"

namespace {

namespace fs = std::filesystem;
using filestest::Bytes;
using filestest::PutLe16;
using filestest::PutLe32;

constexpr uint32_t kWidth = 320, kHeight = 240;

struct Rgb {
    uint8_t r, g, b;
};

// Colours that differ along both axes, so that a picture upside down or
// shifted does not match, and never white, which the screen would take for
// its transparent key.
Rgb ColourAt(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(x * 7 % 240), static_cast<uint8_t>(y), static_cast<uint8_t>((x + y) % 240)};
}
uint8_t GreyAt(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + 2 * y) % 240 + 4); }

// A 24-bit 320 x 240 BMP with the 40-byte header and a negative height:
// its rows top-down.
Bytes TopDownBmp() {
    Bytes b = {'B', 'M'};
    PutLe32(b, 54 + kWidth * kHeight * 3), PutLe32(b, 0), PutLe32(b, 54);
    PutLe32(b, 40), PutLe32(b, kWidth), PutLe32(b, static_cast<uint32_t>(-static_cast<int32_t>(kHeight)));
    PutLe16(b, 1), PutLe16(b, 24);
    for (int i = 0; i < 6; ++i) PutLe32(b, 0);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const Rgb c = ColourAt(x, y);
            b.insert(b.end(), {c.b, c.g, c.r});
        }
    }
    return b;
}

// An 8-bit 320 x 240 BMP with the 12-byte header: 256 palette entries of
// 3 bytes, then 9 bytes of junk that the pixel data offset steps over,
// then the rows bottom-up. Pixel (x, y) is entry (x + y) mod 256.
Rgb PaletteEntry(uint32_t i) {
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 5)};
}
constexpr uint32_t kGap = 9;
Bytes CoreHeaderBmpWithAGap() {
    Bytes b = {'B', 'M'};
    const uint32_t offset = 14 + 12 + 256 * 3 + kGap;
    PutLe32(b, offset + kWidth * kHeight), PutLe32(b, 0), PutLe32(b, offset);
    PutLe32(b, 12), PutLe16(b, kWidth), PutLe16(b, kHeight), PutLe16(b, 1), PutLe16(b, 8);
    for (uint32_t i = 0; i < 256; ++i) {
        const Rgb c = PaletteEntry(i);
        b.insert(b.end(), {c.b, c.g, c.r});
    }
    b.resize(b.size() + kGap, 0xEE);
    for (uint32_t row = 0; row < kHeight; ++row) {
        for (uint32_t x = 0; x < kWidth; ++x) b.push_back(static_cast<uint8_t>((x + kHeight - 1 - row) % 256));
    }
    return b;
}

bool WriteBytes(const fs::path& path, const Bytes& bytes) {
    filestest::WriteFile(path.string(), bytes);
    return true;
}

// A 320 x 240 grey PNG written by libpng: with an alpha channel (alpha
// given per pixel), or without one but with transparentGrey marked
// transparent in a transparency chunk.
bool WriteGreyPng(const fs::path& path, const std::function<uint8_t(uint32_t, uint32_t)>& alpha, int transparentGrey) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_16 transparent{};
    transparent.gray = static_cast<png_uint_16>(transparentGrey);
    if (transparentGrey >= 0) png_set_tRNS(png, info, nullptr, 0, &transparent);
    png_write_info(png, info);
    for (uint32_t y = 0; y < kHeight; ++y) {
        row.clear();
        for (uint32_t x = 0; x < kWidth; ++x) {
            row.push_back(GreyAt(x, y));
            if (alpha) row.push_back(alpha(x, y));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The picture as the title frame shows it: colour(x, y) where it is opaque
// (any alpha but 0), black where it is transparent (the cleared frame the
// picture is drawn on).
Picture Expected(const std::function<uint16_t(uint32_t, uint32_t)>& colour) {
    Picture p = BlankPicture(kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) p.pixels[y * kWidth + x] = colour(x, y);
    }
    return p;
}

uint8_t AlphaAt(uint32_t x, uint32_t y) {
    static constexpr uint8_t kAlphas[] = {0, 1, 128, 255};
    return kAlphas[(x / 16 + y / 16) % 4];
}
constexpr int kTransparentGrey = 100;

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override { program_ = CopyGame(PRESSORAMA_PATH, run_.Directory() / "game"); }
    fs::path Title() const { return program_.parent_path() / "banner.png"; }
    // Starts the program, ends it on the title screen (the run must end
    // normally) and gives the title frame, the last one; empty when there
    // is none. output gets what the program printed.
    std::vector<uint16_t> ShowTitle(std::string& output) {
        run_.SetInputScript("1500 press exit\n");
        const ChildResult r = run_.Run(program_.string(), {}, 60.0);
        output = r.output;
        EXPECT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        const std::vector<uint64_t> frames = run_.FrameNumbers();
        return frames.empty() ? std::vector<uint16_t>{} : run_.Frame(frames.back());
    }

    HeadlessRun run_;
    fs::path program_;
};

// Each picture is shown as its pixels say: the last frame, the title, is
// the picture itself, pixel for pixel.
TEST_F(PictureFiles, TitlePicturesShowAsViewersShowThem) {
    const struct {
        const char* what;
        std::function<bool(const fs::path&)> write;
        Picture expected;
    } cases[] = {
        {"top-down BMP", [](const fs::path& p) { return WriteBytes(p, TopDownBmp()); },
         Expected([](uint32_t x, uint32_t y) {
             const Rgb c = ColourAt(x, y);
             return Rgb565(c.r, c.g, c.b);
         })},
        {"12-byte-header BMP with a gap before its pixels",
         [](const fs::path& p) { return WriteBytes(p, CoreHeaderBmpWithAGap()); },
         Expected([](uint32_t x, uint32_t y) {
             const Rgb c = PaletteEntry((x + y) % 256);
             return Rgb565(c.r, c.g, c.b);
         })},
        {"grey PNG with alpha", [](const fs::path& p) { return WriteGreyPng(p, AlphaAt, -1); },
         Expected([](uint32_t x, uint32_t y) {
             const uint8_t g = GreyAt(x, y);
             return AlphaAt(x, y) == 0 ? uint16_t{0} : Rgb565(g, g, g);
         })},
        {"grey PNG with a transparent grey",
         [](const fs::path& p) { return WriteGreyPng(p, nullptr, kTransparentGrey); },
         Expected([](uint32_t x, uint32_t y) {
             const uint8_t g = GreyAt(x, y);
             return g == kTransparentGrey ? uint16_t{0} : Rgb565(g, g, g);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.write(Title()));
        std::string output;
        EXPECT_EQ(c.expected.Mismatches(ShowTitle(output)), 0u) << output;
        EXPECT_EQ(output.find("File banner.png"), std::string::npos) << output;
    }
}

// A valid PNG of 1.3 MB whose rows are 16384 x 16384 RGBA pixels (1 GiB,
// and as much again decoded) is refused from its header, with a line
// naming the file and saying why; the title stays black and the program
// ends normally.
TEST_F(PictureFiles, APictureBombIsRefusedFromItsHeader) {
    filestest::WriteFile(Title().string(), PictureBomb(16384, 16384));
    std::string output;
    EXPECT_EQ(BlankPicture().Mismatches(ShowTitle(output)), 0u) << output;
    EXPECT_NE(output.find("File banner.png is too large: 16384 x 16384 pixels"), std::string::npos) << output;
}

}  // namespace
