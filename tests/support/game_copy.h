// A copy of the built program with its assets in a folder of its own, so a
// test can choose what lies next to it (the puzzle's "Pics" folder), plus
// pixel helpers of the game play-throughs.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/play_through.h"

// Writes a width x height picture of 8-bit RGB triples as a PNG.
inline bool WritePng(const std::filesystem::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// Copies the program and every image and sound beside it (not the "Pics"
// folder) into folder; returns the copy's path.
inline std::filesystem::path CopyGame(const std::filesystem::path& program, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const fs::path copy = folder / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(program.parent_path())) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".png" || ext == ".bmp" || ext == ".mp3")) {
            fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    return copy;
}

// The font's glyphs for text at (x, y): a font image is a 16 x 8 grid of
// 8 x 8 glyphs, black transparent, the pen advancing 8 pixels. True when
// every pixel of the text's box in frame shows the glyph, or the background
// picture where the glyph is transparent.
inline bool ShowsText(const std::vector<uint16_t>& frame, const Picture& font, const Picture& background,
                      const std::string& text, int32_t x, int32_t y) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int32_t code = static_cast<unsigned char>(text[i]) % 128;
        for (int32_t gy = 0; gy < 8; ++gy) {
            for (int32_t gx = 0; gx < 8; ++gx) {
                const int32_t fx = x + static_cast<int32_t>(i) * 8 + gx, fy = y + gy;
                if (fx >= 320 || fy >= 240) continue;
                const uint16_t glyph = font.At(code % 16 * 8 + gx, code / 16 * 8 + gy);
                const uint16_t expected = glyph != 0 ? glyph : background.At(fx, fy);
                if (frame[static_cast<size_t>(fy) * 320 + static_cast<size_t>(fx)] != expected) return false;
            }
        }
    }
    return true;
}
