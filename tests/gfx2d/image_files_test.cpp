// BMP and PNG reading and writing, with fixtures made here: BMP files as
// bytes, PNG files through libpng itself.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files_test_util.h"
#include "files/le_bytes.h"
#include "gfx2d/image_writer.h"
#include "gfx2d/png_file.h"
#include "gfx2d/rgba_image.h"
#include "support/engine_state.h"
#include "tests/gfx2d/hand_made_png.h"

namespace {

using filestest::Bytes;
using filestest::PutLe16;
using filestest::PutLe32;

struct Rgb {
    uint8_t r, g, b;
};

// The picture every fixture holds: 5 x 2, top row first.
const Rgb kPicture[2][5] = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 128}, {10, 20, 30}},
    {{1, 2, 3}, {200, 100, 50}, {255, 255, 255}, {0, 0, 0}, {77, 88, 99}},
};
// Keys pack red into the low byte, green into the next and blue into bits 16 to 23, the same
// packing ExpectPicture uses when it decides which pixels are keyed.
constexpr int32_t kKey = 0x8000FF;  // red 255, green 0, blue 128: kPicture[0][3]

// How a BMP lays out its rows: bottom-up or top-down (a negative height,
// info header only), and junk bytes between the palette and the pixels,
// which the pixel data offset steps over.
struct BmpLayout {
    bool topDown = false;
    // Counted into the pixel data offset and filled with 0xEE bytes, so a reader that ignored the
    // offset would read junk instead of the first pixel row.
    uint32_t gap = 0;
};

// A BMP of kPicture: 8 bits through a palette of its ten colours, 24 or 32.
Bytes MakeBmp(uint32_t headerSize, uint32_t bits, BmpLayout layout = {}) {
    // A core-header palette is 256 entries long, as OS/2 writes it.
    const uint32_t paletteBytes = bits != 8 ? 0 : headerSize == 12 ? 3 * 256 : 4 * 10;
    Bytes b = {'B', 'M'};
    // The file size field and then the reserved field, both written as 0.
    PutLe32(b, 0);
    PutLe32(b, 0);
    // The pixel data offset: 14 bytes of file header, the info header, the palette and the gap.
    // For a 40-byte header with 24 bits and no gap that is 54; with 8 bits it is 94, which is the
    // 54 + 40 the bad-header cases use to find the first pixel index.
    PutLe32(b, 14 + headerSize + paletteBytes + layout.gap);
    PutLe32(b, headerSize);
    // The core header holds 16-bit unsigned width and height, so it has no negative height, and no
    // case asks for a top-down core file.
    if (headerSize == 12) {
        PutLe16(b, 5), PutLe16(b, 2), PutLe16(b, 1), PutLe16(b, bits);
    } else {
        // A top-down height of -2 is stored as its two's complement, 0xFFFFFFFE. The planes field
        // is 1.
        PutLe32(b, 5), PutLe32(b, layout.topDown ? static_cast<uint32_t>(-2) : 2), PutLe16(b, 1), PutLe16(b, bits);
        // The six remaining 32-bit fields of the 40-byte info header are left at zero, compression
        // included.
        for (int i = 0; i < 6; ++i) PutLe32(b, 0);
    }
    if (bits == 8) {
        // Palette entries follow the picture in reading order, so entry y * 5 + x is the colour of
        // pixel (x, y). Each entry is stored B, G, R, plus a zero fourth byte in info-header
        // files.
        for (int y = 0; y < 2; ++y) {
            for (const Rgb& c : kPicture[y]) {
                b.insert(b.end(), {c.b, c.g, c.r});
                if (headerSize == 40) b.push_back(0);
            }
        }
        // Pads the core palette from its 10 written entries to 256: 30 + 738 bytes, the 768
        // counted in paletteBytes.
        if (headerSize == 12) b.resize(b.size() + 3 * 246, 0);
    }
    b.resize(b.size() + layout.gap, 0xEE);
    for (int i = 0; i < 2; ++i) {
        // Bottom-up files write picture row 1 first, so i = 0 gives y = 1.
        const int y = layout.topDown ? i : 1 - i;
        size_t start = b.size();
        for (int x = 0; x < 5; ++x) {
            const Rgb& c = kPicture[y][x];
            if (bits == 8) b.push_back(static_cast<uint8_t>(y * 5 + x));
            if (bits >= 24) b.insert(b.end(), {c.b, c.g, c.r});
            // ExpectPicture still wants alpha 255 for these pixels, so the reader must discard
            // this fourth byte rather than take it as alpha.
            if (bits == 32) b.push_back(0x5A);  // ignored
        }
        while ((b.size() - start) % 4 != 0) b.push_back(0);
    }
    return b;
}

// Checks a 5 x 2 RGBA image, top row first, against kPicture. A key of -1 turns keying off. Any
// pixel whose colour equals the key must be all zero, alpha included; every other pixel must be
// opaque.
void ExpectPicture(const RgbaImage& image, int32_t key) {
    ASSERT_EQ(image.width, 5);
    ASSERT_EQ(image.height, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            const Rgb& c = kPicture[y][x];
            const uint8_t* p = image.pixels + (y * 5 + x) * 4;
            const bool keyed = key != -1 && (c.r | c.g << 8 | c.b << 16) == key;
            const uint8_t want[4] = {keyed ? uint8_t{0} : c.r, keyed ? uint8_t{0} : c.g, keyed ? uint8_t{0} : c.b,
                                     keyed ? uint8_t{0} : uint8_t{255}};
            EXPECT_EQ(0, std::memcmp(p, want, 4)) << "pixel " << x << "," << y;
        }
    }
}

class ImageFilesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The scratch directory is entered after the engine is set up, so the relative names the
        // tests write, and the missing ones they read, are meant to resolve inside it.
        dir_.Enter();
    }
    // What the engine printed on standard output since the last call.
    static void Capture() { testing::internal::CaptureStdout(); }
    static std::string Output() { return testing::internal::GetCapturedStdout(); }

    filestest::ScratchDir dir_;
};

TEST_F(ImageFilesTest, BmpFormatsReadPixelForPixel) {
    struct Case {
        uint32_t headerSize, bits;
        BmpLayout layout;
    } cases[] = {{40, 8, {}},         {12, 8, {}},         {40, 24, {}},        {12, 24, {}},
                 {40, 32, {}},        {40, 24, {true, 0}}, {40, 8, {true, 0}},  {40, 32, {true, 7}},
                 {12, 24, {false, 6}}, {12, 8, {false, 5}}, {40, 8, {false, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.headerSize << "-byte header, " << c.bits << " bits"
                                        << (c.layout.topDown ? ", top-down" : "") << ", gap " << c.layout.gap);
        const Bytes file = MakeBmp(c.headerSize, c.bits, c.layout);
        filestest::WriteFile("pic.bmp", file);
        RgbaImage image;
        ASSERT_EQ(1, image.ReadBmp("pic.bmp", -1));
        ExpectPicture(image, -1);
        // The same image is read a second time, now through an upper-case name for the file
        // written in lower case, and with the key, which turns pixel (3, 0) transparent.
        ASSERT_EQ(1, image.ReadBmp("PIC.BMP", kKey));  // letter case resolved
        ExpectPicture(image, kKey);
    }
}

TEST_F(ImageFilesTest, ImageBufferIsReusedWhenLargeEnough) {
    filestest::WriteFile("pic.bmp", MakeBmp(40, 24));
    RgbaImage image;
    // 10 x 10 RGBA needs 400 bytes. The 5 x 2 file needs only 40 of them, so the read below must
    // keep both the buffer and its capacity.
    ASSERT_TRUE(image.Resize(10, 10));
    uint8_t* buffer = image.pixels;
    ASSERT_EQ(1, image.ReadBmp("pic.bmp", -1));
    EXPECT_EQ(buffer, image.pixels);
    EXPECT_EQ(400, image.capacity);
    ASSERT_TRUE(image.Resize(20, 10));
    EXPECT_EQ(800, image.capacity);
    EXPECT_FALSE(image.Resize(65536, 65536));  // over the 32-bit capacity
    EXPECT_FALSE(image.Resize(0x7FFFFFFF, 0x7FFFFFFF));  // its byte count overflows 64 bits
    // The failed resizes leave the image at its last good size.
    EXPECT_EQ(20, image.width);
}

// Hand-made headers that do not fit their data: each read fails and leaves
// the image empty, without reading past the data or allocating for sizes
// the file cannot hold. A file that starts as a BMP gets one line naming it
// and saying why; any other is left to the PNG reader.
TEST_F(ImageFilesTest, BadBmpHeadersFailCleanly) {
    const Bytes good = MakeBmp(40, 24);
    const Bytes good8 = MakeBmp(40, 8);
    // Takes a copy of b and writes value little-endian over size bytes at offset at. The offsets
    // used are 0 for the signature, 10 for the data offset, 14 for the header size, 18 for the
    // width, 22 for the height and 28 for the bits per pixel.
    auto with = [](Bytes b, size_t at, uint32_t value, int size = 4) {
        for (int i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"signature", with(good, 0, 'B' | 'N' << 8, 2)},
        {"header size 108", with(good, 14, 108)},
        {"1 bit per pixel", with(good, 28, 1, 2)},
        {"16 bits per pixel", with(good, 28, 16, 2)},
        {"pixels cut short", Bytes(good.begin(), good.end() - 1)},
        {"header cut short", Bytes(good.begin(), good.begin() + 30)},
        {"width past the data", with(good, 18, 0x7FFFFFFF)},
        {"width x height overflows", with(with(good, 18, 65536), 22, 65536)},
        {"negative width", with(good, 18, 0xFFFFFFFB)},
        {"most negative height", with(good, 22, 0x80000000)},
        {"data offset inside the headers", with(good, 10, 20)},
        {"palette past the end", with(good8, 10, 0xFFFFFFF0)},
        {"palette index beyond the palette", with(good8, 54 + 40, 200, 1)},
        {"8 bits without palette", with(good8, 10, 54)},
        {"core header 24 bits with palette", with(MakeBmp(12, 24), 10, 100)},
        {"empty file", Bytes{}},
        // Sizes whose products overflow 64 bits, or give a negative size.
        {"largest sizes, 8 bits", with(with(with(good8, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), 28, 8, 2)},
        {"largest sizes, 32 bits", with(with(with(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), 28, 32, 2)},
        {"largest width, most negative height", with(with(good, 18, 0x7FFFFFFF), 22, 0x80000001)},
        {"largest height", with(good, 22, 0x7FFFFFFF)},
        {"core header, largest sizes", with(with(MakeBmp(12, 24), 18, 0xFFFF, 2), 20, 0xFFFF, 2)},
        {"0 bits per pixel", with(good, 28, 0, 2)},
        {"65535 bits per pixel", with(good, 28, 0xFFFF, 2)},
        {"data offset beyond the file", with(good, 10, 0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filestest::WriteFile("bad.bmp", c.file);
        RgbaImage image;
        // Each image starts out holding a buffer, so the checks after the read show that a failed
        // read releases it and zeroes the sizes.
        ASSERT_TRUE(image.Resize(2, 2));
        Capture();
        EXPECT_EQ(0, image.ReadBmp("bad.bmp", -1));
        const std::string said = Output();
        // Only files starting "BM" count as BMPs here, so the signature case ("BN") and the empty
        // file must print nothing.
        const bool bmp = c.file.size() >= 2 && c.file[0] == 'B' && c.file[1] == 'M';
        if (bmp) {
            // An rfind at position 0 returns 0 only when the output starts with the text.
            EXPECT_EQ(0u, said.rfind("File bad.bmp ", 0)) << said;
            EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
        } else {
            EXPECT_EQ("", said);
        }
        EXPECT_EQ(nullptr, image.pixels);
        EXPECT_EQ(0, image.width);
        EXPECT_EQ(0, image.height);
        EXPECT_EQ(0, image.capacity);
    }
    RgbaImage image;
    // Output is not captured here: only the return value of a read of a file that does not exist
    // is checked.
    EXPECT_EQ(0, image.ReadBmp("missing.bmp", -1));
}

// 54 bytes claiming 2^31 - 1 x 2^31 - 1 pixels of 24 bits: its data size
// overflows 64 bits and once came out negative, past every check.
TEST_F(ImageFilesTest, ABmpClaimingTheLargestSizesFails) {
    // Data offset 54 and a 40-byte header, then width and height both 0x7FFFFFFF, 1 plane and 24
    // bits, with all remaining fields zero.
    const Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F,
                        0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The literal must be exactly the 54 header bytes, with no pixel data after it.
    ASSERT_EQ(54u, file.size());
    filestest::WriteFile("huge.bmp", file);
    RgbaImage image;
    EXPECT_EQ(0, image.ReadBmp("huge.bmp", -1));
    EXPECT_EQ(nullptr, image.pixels);
}

// A PNG written by libpng from raw rows of the given form.
void WritePngFixture(const std::string& path, int width, int height, int colourType, int depth,
                     const std::vector<uint8_t>& raw, const std::vector<png_color>& palette = {},
                     const std::vector<uint8_t>& alphas = {}, int transparentGrey = -1) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // Null error and warning handlers leave libpng's defaults, which report errors by a longjmp to
    // the jump buffer set below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // If libpng fails later it jumps back here, setjmp returns nonzero, and the assertion fails
    // and returns from the function.
    ASSERT_EQ(0, setjmp(png_jmpbuf(png)));
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // Alphas give per-entry palette transparency. A transparent grey is instead one grey value
    // written as the tRNS colour.
    if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    png_color_16 grey{};
    grey.gray = static_cast<png_uint_16>(transparentGrey);
    if (transparentGrey >= 0) png_set_tRNS(png, info, nullptr, 0, &grey);
    png_write_info(png, info);
    // Rows are passed without filter bytes, so each one is raw.size() / height bytes; a 2 x 1
    // picture at 2 bits per grey sample gives 1 byte.
    const size_t rowBytes = raw.size() / height;
    for (int y = 0; y < height; ++y) png_write_row(png, raw.data() + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

std::vector<uint8_t> Pixels(const RgbaImage& image) {
    // Copies width x height x 4 bytes, so an image of zero size gives an empty vector.
    return std::vector<uint8_t>(image.pixels, image.pixels + image.width * image.height * 4);
}

TEST_F(ImageFilesTest, PngFormatsReadPixelForPixel) {
    // 2 x 1 pictures; the expected RGBA bytes are worked out from the raw rows.
    const std::vector<png_color> palette = {{255, 0, 128}, {9, 8, 7}};
    struct Case {
        const char* what;
        int colourType, depth;
        std::vector<uint8_t> raw;
        std::vector<png_color> palette;
        std::vector<uint8_t> alphas;
        int32_t key;
        std::vector<uint8_t> want;
        // Defaults to no transparent grey so that most cases can leave it out.
        int transparentGrey = -1;
    } cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, 8, {0, 200}, {}, {}, -1, {0, 0, 0, 255, 200, 200, 200, 255}},
        {"grey 2 bits", PNG_COLOR_TYPE_GRAY, 2, {0b01110000}, {}, {}, -1, {85, 85, 85, 255, 255, 255, 255, 255}},
        {"rgb", PNG_COLOR_TYPE_RGB, 8, {255, 0, 128, 1, 2, 3}, {}, {}, -1, {255, 0, 128, 255, 1, 2, 3, 255}},
        {"rgb keyed", PNG_COLOR_TYPE_RGB, 8, {255, 0, 128, 1, 2, 3}, {}, {}, kKey, {0, 0, 0, 0, 1, 2, 3, 255}},
        {"rgb 16 bits", PNG_COLOR_TYPE_RGB, 16, {0x12, 0xAB, 0x34, 0xCD, 0x56, 0xEF, 0xFF, 0xFF, 0, 0xFF, 0x80, 0},
         {}, {}, -1, {0x12, 0x34, 0x56, 255, 0xFF, 0, 0x80, 255}},
        {"rgba, key ignored", PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 128, 255, 4, 5, 6, 7}, {}, {}, kKey,
         {255, 0, 128, 255, 4, 5, 6, 7}},
        {"palette keyed", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, palette, {}, kKey, {0, 0, 0, 0, 9, 8, 7, 255}},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, palette, {255, 10}, kKey,
         {255, 0, 128, 255, 9, 8, 7, 10}},
        // Grey with alpha reads like RGBA: the grey in R, G and B, its alpha
        // as stored, and no key.
        {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 0, 200, 128}, {}, {}, 0xC8C8C8,
         {7, 7, 7, 0, 200, 200, 200, 128}},
        {"grey with alpha, 16 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x12, 0x34, 0xFF, 0xFF, 0xAB, 0xCD, 0, 0}, {}, {},
         -1, {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 0}},
        {"grey with a transparent value", PNG_COLOR_TYPE_GRAY, 8, {7, 200}, {}, {}, -1,
         {7, 7, 7, 0, 200, 200, 200, 255}, 7},
        {"grey 2 bits with a transparent value", PNG_COLOR_TYPE_GRAY, 2, {0b01110000}, {}, {}, -1,
         {85, 85, 85, 0, 255, 255, 255, 255}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WritePngFixture("pic.png", 2, 1, c.colourType, c.depth, c.raw, c.palette, c.alphas, c.transparentGrey);
        RgbaImage image;
        // Written as "pic.png" and read as "Pic.PNG", so the name's letter case must be resolved.
        ASSERT_EQ(1, image.ReadPng("Pic.PNG", c.key));
        EXPECT_EQ(2, image.width);
        EXPECT_EQ(1, image.height);
        EXPECT_EQ(c.want, Pixels(image));
    }
}

TEST_F(ImageFilesTest, BadPngsFailAndLeaveTheImage) {
    const Bytes oneRow = {0, 1, 2, 3, 4, 5, 6};  // filter byte, two RGB pixels
    Bytes badCrc = HandMadePng(2, 1, 8, 2, oneRow);
    // The signature takes bytes 0 to 7, the IHDR length and type take 8 to 15, and its 13 data
    // bytes take 16 to 28, so byte 29 is the first byte of its CRC.
    badCrc[29] ^= 1;  // inside the IHDR check value
    const Bytes good = HandMadePng(2, 1, 8, 2, oneRow);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"sizes far beyond the data", HandMadePng(60000, 60000, 8, 6, oneRow)},
        {"largest sizes", HandMadePng(0x7FFFFFFF, 0x7FFFFFFF, 8, 6, oneRow)},
        {"sizes past 31 bits", HandMadePng(0xFFFFFFFF, 0x80000000, 8, 2, oneRow)},
        {"16-bit RGBA a million square", HandMadePng(1000000, 1000000, 16, 6, oneRow)},
        {"width 0", HandMadePng(0, 1, 8, 2, oneRow)},
        {"height 0", HandMadePng(2, 0, 8, 2, oneRow)},
        {"bit depth 3", HandMadePng(2, 1, 3, 0, oneRow)},
        {"colour type 7", HandMadePng(2, 1, 8, 7, oneRow)},
        {"rows missing", HandMadePng(2, 3, 8, 2, oneRow)},
        {"cut inside the data", Bytes(good.begin(), good.end() - 16)},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 20)},
        {"damaged header", badCrc},
        {"not a png", filestest::BytesOf("GIF89a and some more bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filestest::WriteFile("bad.png", c.file);
        RgbaImage image;
        // Unlike a failed BMP read, a failed PNG read must leave the earlier image as it was, so
        // the width of 1 and the byte 42 are checked afterwards.
        ASSERT_TRUE(image.Resize(1, 1));
        image.pixels[0] = 42;
        EXPECT_EQ(0, image.ReadPng("bad.png", -1));
        EXPECT_EQ(1, image.width);
        EXPECT_EQ(42, image.pixels[0]);
    }
    filestest::WriteFile("good.png", good);
    RgbaImage image;
    // After every failure above, a good file must still read, with oneRow's pixels 1, 2, 3 and 4,
    // 5, 6 made opaque.
    ASSERT_EQ(1, image.ReadPng("good.png", -1));  // the reader recovers
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}), Pixels(image));
    EXPECT_EQ(0, image.ReadPng("missing.png", -1));
}

TEST_F(ImageFilesTest, AFileWithoutThePngSignatureSaysSo) {
    // A GIF header, the 8-byte signature without its last byte, and the signature with its last
    // byte changed. All three must get the same message.
    for (const char* text : {"GIF89a and some more bytes", "\x89PNG\r\n\x1a", "\x89PNG\r\n\x1a\x0b and more"}) {
        filestest::WriteFile("other.png", filestest::BytesOf(text));
        Capture();
        RgbaImage image;
        EXPECT_EQ(0, image.ReadPng("other.png", -1));
        EXPECT_EQ("File other.png is not a PNG file.\n", Output()) << text;
    }
}

// A 3 x 3 source of B, G, R pixels whose blue byte is 10 x row + column;
// pixel (1, 1) is the key.
std::vector<uint8_t> Source() {
    std::vector<uint8_t> s;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) s.insert(s.end(), {static_cast<uint8_t>(10 * y + x), 7, 9});
    }
    // Pixel (1, 1) is set to blue 0x80, green 0 and red 0xF8.
    s[(1 * 3 + 1) * 3 + 0] = 0x80, s[(1 * 3 + 1) * 3 + 1] = 0x00, s[(1 * 3 + 1) * 3 + 2] = 0xF8;
    return s;
}
constexpr uint32_t kReadBackKey = 0xF8008000;  // red 248, green 0, blue 128 as read back

TEST_F(ImageFilesTest, BmpWriterLayoutAndRoundTrip) {
    const std::vector<uint8_t> source = Source();
    // The arguments give a 3 x 2 output from a source with a row stride of 3 pixels and 3 rows,
    // the top-down flag set, and the key.
    ASSERT_EQ(1, WriteBgrImageFile("out.bmp", source.data(), 3, 2, 3, 3, 1, kReadBackKey));
    const Bytes file = filestest::ReadFile("out.bmp");
    // Each 3-pixel row is 9 bytes padded to 12, so the file is 54 + 24 = 78 bytes, as its size
    // field says.
    ASSERT_EQ(54u + 2 * 12, file.size());
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);
    EXPECT_EQ(78u, lebytes::Load32(&file[2]));
    EXPECT_EQ(54u, lebytes::Load32(&file[10]));
    EXPECT_EQ(40u, lebytes::Load32(&file[14]));
    EXPECT_EQ(3u, lebytes::Load32(&file[18]));
    EXPECT_EQ(2u, lebytes::Load32(&file[22]));
    EXPECT_EQ(24u, lebytes::Load<2>(&file[28]));
    // The horizontal and vertical resolutions are stored in pixels per metre.
    EXPECT_EQ(10000u, lebytes::Load32(&file[38]));
    EXPECT_EQ(10000u, lebytes::Load32(&file[42]));
    EXPECT_EQ(0, file[54 + 9]);  // row padding

    // Read back with the default key: the key pixel is transparent.
    RgbaImage image;
    ASSERT_EQ(1, image.ReadBmp("out.bmp", kKey));
    ASSERT_EQ(3, image.width);
    ASSERT_EQ(2, image.height);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = image.pixels + (y * 3 + x) * 4;
            // The source red of the key pixel is 248, not kKey's 255, so this pixel reads
            // transparent only if the writer, given kReadBackKey, wrote it in the key colour.
            if (x == 1 && y == 1) {
                EXPECT_EQ(0, p[3]);
            } else {
                // Source bytes B, G, R = 10y + x, 7, 9 come back as R, G, B, A = 9, 7, 10y + x,
                // 255.
                EXPECT_EQ((std::vector<uint8_t>{9, 7, static_cast<uint8_t>(10 * y + x), 255}),
                          std::vector<uint8_t>(p, p + 4));
            }
        }
    }
    // Without the top-down flag, source row 0 becomes the bottom row.
    ASSERT_EQ(1, WriteBgrImageFile("up.bmp", source.data(), 3, 2, 3, 3, 0, kReadBackKey));
    ASSERT_EQ(1, image.ReadBmp("up.bmp", -1));
    // Read bottom-up, the top row is source row 1, so the blue of its first pixel is 10.
    EXPECT_EQ(10, image.pixels[2]);
}

TEST_F(ImageFilesTest, PngWriterRoundTripTakesTheLastRows) {
    const std::vector<uint8_t> source = Source();
    // A 2 x 2 output from a 3 x 3 source keeps the first two columns of the last two rows, whose
    // blues are 10, 11 (the key), 20 and 21.
    ASSERT_EQ(1, WriteBgrImageFile("out.PnG", source.data(), 2, 2, 3, 3, 1, kReadBackKey));
    RgbaImage image;
    ASSERT_EQ(1, image.ReadPng("out.PnG", -1));
    ASSERT_EQ(2, image.width);
    // Rows 1 and 2 of the source; the key pixel is 255, 0, 0, 0 as B, G, R, A.
    EXPECT_EQ((std::vector<uint8_t>{9, 7, 10, 255, 0, 0, 255, 0, 9, 7, 20, 255, 9, 7, 21, 255}), Pixels(image));
}

TEST_F(ImageFilesTest, PngNamesAndSourceChecks) {
    const std::vector<uint8_t> source = Source();
    struct Case {
        const char* name;
        bool png;
    } cases[] = {{"a.png", true}, {"B.PnG", true}, {".png", false}, {"pic.pn", false}, {"pic.bmp", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.png, IsPngFileName(c.name)) << c.name;
        ASSERT_EQ(1, WriteBgrImageFile(c.name, source.data(), 3, 3, 3, 3, 1, 0));
        const Bytes file = filestest::ReadFile(c.name);
        ASSERT_FALSE(file.empty()) << c.name;
        EXPECT_EQ(c.png ? 0x89 : 'B', file[0]) << c.name;
    }
    EXPECT_EQ(0, WriteBgrImageFile("small.bmp", source.data(), 4, 3, 3, 3, 1, 0));  // stride below width
    EXPECT_EQ(0, WriteBgrImageFile("small.bmp", source.data(), 3, 4, 3, 3, 1, 0));  // fewer rows than height
    EXPECT_EQ(0, WriteBgrImageFile("small.bmp", nullptr, 3, 3, 3, 3, 1, 0));
    // Neither failing call may leave a file behind.
    EXPECT_FALSE(filestest::Exists("small.bmp"));
}

// Offset of a chunk's data in a PNG file, or 0.
size_t FindChunk(const Bytes& png, const char* type) {
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, so the next chunk
    // starts 12 + length bytes on. A return of 0 cannot be confused with a found chunk, since
    // chunk data never starts before byte 16.
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at + 8;
        at += 12 + length;
    }
    return 0;
}

TEST_F(ImageFilesTest, SavePngWritesRgbaWithZeroedPalette) {
    const uint8_t bgra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(1, SavePng("s.png", bgra, 2, 1));
    const Bytes file = filestest::ReadFile("s.png");
    const size_t ihdr = FindChunk(file, "IHDR");
    ASSERT_NE(0u, ihdr);
    // IHDR data holds a 4-byte width and a 4-byte height, so the bit depth is at offset 8 and the
    // colour type at offset 9.
    EXPECT_EQ(8, file[ihdr + 8]);                      // bit depth
    EXPECT_EQ(PNG_COLOR_TYPE_RGB_ALPHA, file[ihdr + 9]);
    const size_t plte = FindChunk(file, "PLTE");
    ASSERT_NE(0u, plte);
    // The chunk length occupies the 8 bytes before the type's end, and these are its two low
    // bytes.
    EXPECT_EQ(0x00000300u, static_cast<uint32_t>(file[plte - 6] << 8 | file[plte - 5]));  // 768 bytes
    EXPECT_EQ(Bytes(768, 0), Bytes(file.begin() + plte, file.begin() + plte + 768));
    RgbaImage image;
    ASSERT_EQ(1, image.ReadPng("s.png", -1));
    // BGRA input 1, 2, 3, 4 reads back as RGBA 3, 2, 1, 4.
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}), Pixels(image));

    Capture();
    EXPECT_EQ(0, SavePng("no-such-dir/s.png", bgra, 2, 1));
    EXPECT_NE(std::string::npos, Output().find("can't write to file: no-such-dir/s.png\n"));
    EXPECT_EQ(0, SavePng("empty.png", bgra, 0, 1));
    EXPECT_FALSE(filestest::Exists("empty.png"));
}

// The open-file writer puts out the very bytes the by-name one leaves on disk,
// and the open-file reader takes them back.
TEST_F(ImageFilesTest, SavePngToAnOpenFileMatchesTheNamedFile) {
    const uint8_t bgra[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(1, SavePng("named.png", bgra, 1, 3));
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(1, SavePngTo(file, bgra, 1, 3));
    // The length is taken from the position SavePngTo leaves behind, so it must leave the position
    // at the end of what it wrote.
    const long length = std::ftell(file);
    Bytes bytes(static_cast<size_t>(length));
    std::rewind(file);
    ASSERT_EQ(bytes.size(), std::fread(bytes.data(), 1, bytes.size(), file));
    EXPECT_EQ(filestest::ReadFile("named.png"), bytes);
    RgbaImage image;
    // fread has left the position at the end of the file, and the read is still expected to
    // succeed and give the pixels.
    ASSERT_EQ(1, image.ReadPngFrom(file, "open.png", -1));
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}), Pixels(image));
    // A height of 0 fails even when writing to an open file.
    EXPECT_EQ(0, SavePngTo(file, bgra, 1, 0));
    std::fclose(file);
}

}  // namespace

// The readers of open files are the ones the named-file readers call: on our
// own pictures, whole and cut short, both give the same answer and pixels.
TEST_F(ImageFilesTest, OpenFileReadersAgreeWithNamedReaders) {
    int32_t pictures = 0;
    // PRESS_ASSETS_DIR names the directory of pictures to try. Only the .bmp and .png files in it
    // are counted and read.
    for (const auto& entry : std::filesystem::directory_iterator(PRESS_ASSETS_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".bmp" && extension != ".png") continue;
        ++pictures;
        const Bytes whole = filestest::ReadFile(entry.path().string());
        // Each picture is tried whole and then with its second half cut off.
        for (const size_t size : {whole.size(), whole.size() / 2}) {
            SCOPED_TRACE(testing::Message() << entry.path().filename().string() << ", " << size << " bytes");
            filestest::WriteFile("pic", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
            RgbaImage byName, fromFile;
            std::FILE* file = std::fopen("pic", "rb");
            ASSERT_NE(file, nullptr);
            const bool bmp = extension == ".bmp";
            const int32_t named = bmp ? byName.ReadBmp("pic", kKey) : byName.ReadPng("pic", kKey);
            EXPECT_EQ(named, bmp ? fromFile.ReadBmpFrom(file, "pic", kKey) : fromFile.ReadPngFrom(file, "pic", kKey));
            // fclose returning 0 shows that the open-file reader left the file open.
            EXPECT_EQ(0, std::fclose(file));  // still open
            // A whole picture must read, and one cut in half must fail.
            EXPECT_EQ(named, size == whole.size() ? 1 : 0);
            if (named == 1) {
                EXPECT_EQ(byName.width, fromFile.width);
                EXPECT_EQ(byName.height, fromFile.height);
                EXPECT_EQ(Pixels(byName), Pixels(fromFile));
            }
        }
    }
    // Requiring more than ten pictures keeps an empty or wrong directory from passing the test.
    EXPECT_GT(pictures, 10);
}
