// Play-through helpers on top of HeadlessRun (child_process.h): input script
// lines, asset pictures as the screen shows them, and expected frames built
// from those pictures.
//
//     HeadlessRun run;
//     run.SetInputScript(Tap(1000, 160, 120) + Press(2000, "right") + Exit(3000));
//     run.Run(PRESSORAMA_PATH);
//     Picture expected = AssetPicture(assetsDir, "prbg.png");
//     expected.Paste(AssetPicture(assetsDir, "slpic.png"), 36, 36);
//     EXPECT_TRUE(expected.Matches(run.Frame(n)));
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.h"

// Script lines (docs/input.md); times in milliseconds of the tick clock.
inline std::string Tap(uint32_t t, int32_t x, int32_t y, uint32_t holdMs = 100) {
    return std::to_string(t) + " touch " + std::to_string(x) + " " + std::to_string(y) + "\n" +
           std::to_string(t + holdMs) + " lift\n";
}
inline std::string Press(uint32_t t, const std::string& button, uint32_t holdMs = 100) {
    return std::to_string(t) + " press " + button + "\n" + std::to_string(t + holdMs) + " release " + button + "\n";
}
inline std::string Exit(uint32_t t) { return std::to_string(t) + " press exit\n"; }

// An RGB565 picture; the transparent key of sprites is (255, 0, 128).
struct Picture {
    static constexpr uint16_t kKey = Rgb565(255, 0, 128);

    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> pixels;

    uint16_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
    // Copies sprite's pixels to x, y, skipping key pixels (keyed) and
    // anything outside this picture.
    void Paste(const Picture& sprite, int32_t x, int32_t y, bool keyed = true) {
        for (uint32_t sy = 0; sy < sprite.height; ++sy) {
            for (uint32_t sx = 0; sx < sprite.width; ++sx) {
                const int64_t tx = x + static_cast<int64_t>(sx), ty = y + static_cast<int64_t>(sy);
                if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
                const uint16_t p = sprite.At(sx, sy);
                if (!keyed || p != kKey) pixels[static_cast<size_t>(ty * width + tx)] = p;
            }
        }
    }
    // Pixels that differ from frame (a whole 320 x 240 frame, row by row);
    // the frame's size when the sizes differ.
    size_t Mismatches(const std::vector<uint16_t>& frame) const {
        if (frame.size() != pixels.size()) return frame.size() + pixels.size();
        size_t n = 0;
        for (size_t i = 0; i < pixels.size(); ++i) n += frame[i] != pixels[i] ? 1 : 0;
        return n;
    }
    bool Matches(const std::vector<uint16_t>& frame) const { return Mismatches(frame) == 0; }
};

inline Picture BlankPicture(uint32_t width = 320, uint32_t height = 240) {
    return Picture{width, height, std::vector<uint16_t>(static_cast<size_t>(width) * height, 0)};
}

// A PNG asset as the screen shows it (each channel cut to RGB565); empty
// when it does not read.
inline Picture AssetPicture(const std::filesystem::path& assetsDir, const std::string& name) {
    Picture p;
    p.pixels = ReadRgb565Png(assetsDir / name, p.width, p.height);
    return p;
}

// A 24-bit bottom-up BMP asset as the screen shows it; empty when it does
// not read.
inline Picture AssetBmpPicture(const std::filesystem::path& assetsDir, const std::string& name) {
    std::ifstream in(assetsDir / name, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at) {
        return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
    };
    Picture p;
    if (b.size() < 54) return p;
    const uint32_t offset = word(10), w = word(18), h = word(22);
    const uint32_t stride = (w * 3 + 3) & ~3u;
    if (b.size() < offset + static_cast<size_t>(stride) * h) return p;
    p = BlankPicture(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* px = &b[offset + (h - 1 - y) * stride + x * 3];  // blue, green, red
            p.pixels[y * w + x] = Rgb565(px[2], px[1], px[0]);
        }
    }
    return p;
}
