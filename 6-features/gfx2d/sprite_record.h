// The engine's image slot: an RGB565 picture in upper memory with an
// optional colour key. Every sprite slot, off-screen screen, font glyph and
// render target of the screen object is one, and the 3D engine keeps its
// textures in sprite slots. Drawing goes to the back buffer of gDisplay.
// The turned copy and the turned draws are in sprite_turning.cpp, the row by
// row drawing the blits share in sprite_rows.h.
#pragma once

#include <cstdint>

struct RgbaImage;

// Colours enter the 2D side as 0x00BBGGRR (red in the low byte).
constexpr uint16_t PackColour(uint32_t k) {
    return static_cast<uint16_t>(((k << 8) & 0xF800) | ((k >> 5) & 0x07E0) | ((k >> 19) & 0x001F));
}
// Back to 0x00BBGGRR; the low bits lost by the packing come back as 0.
constexpr uint32_t UnpackColour(uint16_t p) {
    return (static_cast<uint32_t>(p >> 11) << 3) | (static_cast<uint32_t>((p >> 5) & 63) << 2) << 8 |
           (static_cast<uint32_t>(p & 31) << 3) << 16;
}
// The default transparent colour: red 255, green 0, blue 128.
inline constexpr uint32_t kDefaultTransparentColour = 0x008000FF;
inline constexpr uint16_t kDefaultKey565 = PackColour(kDefaultTransparentColour);  // 0xF810
// The key of a picture that holds no key pixel.
inline constexpr uint16_t kNoKey565 = 0xFFFF;

// A rectangle of an image, both ends inclusive.
struct ImageRect {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

// The most pixels a side of a picture loaded as a sprite, a screen or a
// font may have: their sizes are recorded in 16 bits.
inline constexpr int32_t kMaxLoadedSide = 32767;
// Whether the image read from name has 1 to kMaxLoadedSide pixels a side,
// to be loaded as a `use` ("sprite", "screen", "font"); otherwise prints
// one line naming the file and the reason, and false.
bool HasLoadableSides(const RgbaImage& image, const char* name, const char* use);

// The rotation's sine of angle degrees in 16.16: a parabola with one
// correction step (30 degrees gives 32,768).
int32_t RotationSine16(float angle);

struct SpriteRecord {
    SpriteRecord() = default;
    SpriteRecord(const SpriteRecord&) = delete;
    SpriteRecord& operator=(const SpriteRecord&) = delete;
    ~SpriteRecord();

    // Returns both buffers; size 0, no key pixels. The key survives.
    void Free();

    // Builds from a decoded image: alpha 0 becomes the packed key colour
    // and marks its row. rect (inclusive; its right and bottom are lowered
    // to the image in place) or the whole image. On failure prints "Out of
    // memory" and stays empty.
    void CreateFromImage(const RgbaImage& image, uint32_t keyColour, ImageRect* rect);
    // Builds from a rectangle of the back buffer, relative to the view and
    // starting at x1, y1 whatever the corners' order. Parts outside the view
    // become key pixels; a rectangle wholly outside keeps its size but gets
    // no pixels.
    void GrabRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t keyColour);

    // Draws [left, right) x [top, bottom) of the record with its top-left at
    // view position x, y, clipped to the view: one blitter copy (keyed when
    // the record has key pixels) in plain-copy mode, the current writer
    // otherwise. left and top below 0 draw nothing.
    void Blit(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    // Blit drawn by the processor in plain-copy mode too, with the same
    // pixels: for small records (font glyphs), where programming the blitter
    // costs more than the copy.
    void BlitWithProcessor(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    // The whole record stretched into [x1, x2) x [y1, y2) of the view.
    void BlitStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // The record turned by angle degrees exactly as MakeRotatedCopy turns
    // it, drawn in one pass without the copy: as Blit would draw the whole
    // copy with its top-left at view position x, y, or as BlitStretched
    // would stretch it into [x1, x2) x [y1, y2). Its key pixels and corners
    // are transparent.
    void BlitTurned(float angle, int32_t x, int32_t y) const;
    void BlitTurnedStretched(float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // Copies the record unscaled to the top-left of the back buffer, at most
    // 320 x 240, whatever the view; the key is ignored.
    void BlitBackground() const;

    // The record turned by angle degrees (counter-clockwise on the screen)
    // into a square of side max(w, h) x 1.42; corners outside the picture
    // and pixels equal to the key become transparent.
    void MakeRotatedCopy(float angle, SpriteRecord& destination) const;
    // The side of that square: max(width, height) x 142 / 100.
    int32_t TurnedSize() const;

    // Pixel-exact collision tests; a pixel is solid when the record has no
    // key pixels or when it differs from the key.
    uint8_t Collides(int32_t xa, int32_t ya, const SpriteRecord& other, int32_t xb, int32_t yb) const;
    uint8_t CollidesRect(int32_t xa, int32_t ya, int32_t leftA, int32_t topA, int32_t widthA, int32_t heightA,
                         const SpriteRecord& other, int32_t xb, int32_t yb, int32_t leftB, int32_t topB,
                         int32_t widthB, int32_t heightB) const;
    uint8_t OverlapsPixels(int32_t ax, int32_t ay, const SpriteRecord& other, int32_t bx, int32_t by, int32_t left,
                           int32_t right, int32_t top, int32_t bottom) const;

    // Frees, decodes the file (BMP, then PNG) with the key colour and
    // builds from it; 1 when a reader accepted the file.
    int32_t LoadFile(const char* path, uint32_t keyColour, ImageRect* rect);
    // A 14 x 14 opaque blue picture with a white cross.
    void MakePlaceholder();
    // Takes size, pixels, row flags and has-key from another record, which
    // is left empty (the buffers have one owner); the key is not copied.
    void CopyFrom(SpriteRecord& other);
    // The whole surface, without key and with all row flags 0.
    void GrabWholeSurface();

    bool HasPixels() const { return pixels != nullptr; }
    // Sets blank from the pixels; the builds call it.
    void NoteBlank();

    int32_t width = 0;
    int32_t height = 0;
    uint16_t key = kDefaultKey565;
    uint8_t hasKey = 0;
    uint16_t* pixels = nullptr;   // width x height, upper memory
    uint8_t* rowFlags = nullptr;  // one per row: 1 when the row holds a key pixel
    // 1 when every pixel is the key, so drawing changes nothing and is
    // skipped (the space of a font, say). 0 when unknown.
    uint8_t blank = 0;
};
