/*
 * Draws sprites, animation frames, screens and text for OpenGLRainbows. Whole sprites, plain
 * frames, screens and roto-zoomed sprites go through SpriteRecord's blitters at positions
 * truncated to integers. Stretched and turned frames instead become textured quads for the soft GL
 * front end, after their sprite's texture is bound. A frame's place comes from the frame size that
 * SetSpriteFrameSize stores in the sprite's info, with frames numbered row by row across the
 * picture.
 */
#include <cmath>

#include "device/display_device.h"
#include "gfx2d/open_gl_rainbows.h"
#include "gfx2d/screen_gl.h"
#include "gfx2d/sprite_texture.h"
#include "runtime/int_math.h"

namespace {

// Coordinates truncate toward zero; out-of-range ones stop at the limits.
int32_t Trunc(double v) { return intmath::ToInt32(v); }

// The texture rectangle of an animation frame: u from the left, v from the
// picture's bottom edge (vt is the frame's top edge).
struct FrameTexCoords {
    float ul, ur, vb, vt;
};

// Where frame f of a picture lies; false when it lies nowhere in it.
bool FramePlace(const SpriteInfo& info, int32_t frame, int32_t& column, int32_t& row) {
    // A sprite whose frame size was never set has 0 here and draws no frames; a frame wider than
    // the picture gives no columns.
    if (info.frameWidth <= 0 || info.frameHeight <= 0 || frame < 0) return false;
    const int32_t columns = info.imageWidth / info.frameWidth;
    if (columns <= 0) return false;
    // Frames run left to right, then down: a 64-pixel-wide picture of 16-pixel frames has 4
    // columns, so frame 6 is column 2, row 1.
    column = frame % columns;
    row = frame / columns;
    return true;
}

FrameTexCoords FrameCoords(const SpriteInfo& info, int32_t column, int32_t row) {
    const float du = static_cast<float>(info.frameWidth) / static_cast<float>(info.textureWidth);
    FrameTexCoords c{};
    c.ul = static_cast<float>(column) * du;
    c.ur = c.ul + du;
    // Rows count from the top but v counts from the bottom: with image and texture both 64 high
    // and frames 16 high, row 1 gives vb = (64 - 32) / 64 = 0.5 and vt = 0.75.
    c.vb = static_cast<float>(info.imageHeight - (row + 1) * info.frameHeight) / static_cast<float>(info.textureHeight);
    c.vt = c.vb + static_cast<float>(info.frameHeight) / static_cast<float>(info.textureHeight);
    return c;
}

}  // namespace

void OpenGLRainbows::DrawSprite(int32_t n, float x, float y) {
    const SpriteRecord* s = Sprite(n);
    if (s != nullptr) s->Blit(Trunc(x), Trunc(y), 0, 0, s->width, s->height);
}

void OpenGLRainbows::DrawSpriteStretched(int32_t n, float x, float y, float w, float h) {
    const SpriteRecord* s = Sprite(n);
    if (s != nullptr) s->BlitStretched(Trunc(x), Trunc(y), Trunc(x + w), Trunc(y + h));
}

void OpenGLRainbows::DrawSpriteRotoZoom(int32_t n, float x, float y, float angle, float zoom) {
    const SpriteRecord* s = Sprite(n);
    if (s == nullptr || !s->HasPixels()) return;
    // Turned at 1:1 into a square of side S, centred where the plain sprite's
    // centre would be, then stretched by the zoom.
    const int32_t S = s->TurnedSize();
    if (zoom == 1.0f) {
        // The integer halves keep the turned square centred: a 20 x 10 sprite with S = 23 is
        // placed 1 pixel left of x and 6 pixels above y.
        const double X = static_cast<double>(Trunc(x)) - (S - s->width) / 2;
        const double Y = static_cast<double>(Trunc(y)) - (S - s->height) / 2;
        s->BlitTurned(angle, Trunc(X), Trunc(Y));
        return;
    }
    const float zw = std::fabs(zoom * static_cast<float>(S));
    const float zh = zw;
    // Centred as in the 1:1 case, but on the zoomed square: width 20, S = 23 and zoom 2 give a
    // 46-pixel square whose left edge is x - 13.
    const int32_t X = Trunc((zw - static_cast<float>(s->width)) * -0.5f + x);
    const int32_t Y = Trunc((zh - static_cast<float>(s->height)) * -0.5f + y);
    s->BlitTurnedStretched(angle, X, Y, Trunc(static_cast<double>(X) + Trunc(zw)),
                           Trunc(static_cast<double>(Y) + Trunc(zh)));
}

void OpenGLRainbows::SetSpriteFrameSize(int32_t n, int32_t frameWidth, int32_t frameHeight) {
    SpriteInfo* info = Info(n);
    if (info == nullptr) return;
    info->frameWidth = static_cast<int16_t>(frameWidth);
    info->frameHeight = static_cast<int16_t>(frameHeight);
}

void OpenGLRainbows::DrawSpriteFrame(int32_t n, int32_t frame, float x, float y) {
    const SpriteRecord* s = Sprite(n);
    const SpriteInfo* info = Info(n);
    int32_t column = 0, row = 0;
    if (s == nullptr || !FramePlace(*info, frame, column, row)) return;
    // The frame's source rectangle in record pixels: with 16 x 16 frames, frame 6 of a 4-column
    // picture spans 32..48 across and 16..32 down.
    const int32_t left = column * info->frameWidth;
    const int32_t top = row * info->frameHeight;
    s->Blit(Trunc(x), Trunc(y), left, top, left + info->frameWidth, top + info->frameHeight);
}

void OpenGLRainbows::DrawSpriteFrameStretched(int32_t n, int32_t frame, float x, float y, float w, float h,
                                              const ColourFactors& colour) {
    const SpriteInfo* info = Info(n);
    int32_t column = 0, row = 0;
    if (info == nullptr || !FramePlace(*info, frame, column, row)) return;
    const FrameTexCoords c = FrameCoords(*info, column, row);
    const float X = std::ceil(x);
    const float Y = std::ceil(y);
    // Corners land on whole pixels through ceil, and the right and bottom edges lie 0.1 past the
    // whole size.
    const float right = X + std::ceil(w) + 0.1f;
    const float bottom = Y + std::ceil(h) + 0.1f;
    // Corners go top-left, bottom-left, bottom-right, top-right, which is the fan's order; the top
    // edge takes vt because v grows upwards.
    const QuadCorner quad[4] = {{X, Y, c.ul, c.vt}, {X, bottom, c.ul, c.vb}, {right, bottom, c.ur, c.vb},
                                {right, Y, c.ur, c.vt}};
    BindSpriteTexture(n);
    DrawTexturedQuad(quad, colour);
}

void OpenGLRainbows::DrawSpriteFrameRotoZoom(int32_t n, int32_t frame, float x, float y, float angle, float zoom,
                                             const ColourFactors& colour) {
    const SpriteInfo* info = Info(n);
    int32_t column = 0, row = 0;
    if (info == nullptr || !FramePlace(*info, frame, column, row)) return;
    const FrameTexCoords c = FrameCoords(*info, column, row);
    const float hz = zoom * 0.5f;
    const float hw = static_cast<float>(info->frameWidth) * hz;
    const float hh = static_cast<float>(info->frameHeight) * hz;
    // The centre is the unzoomed frame's centre at x, y, with half frame sizes rounded down, so
    // the zoom scales about that point.
    const float cx = static_cast<float>(info->frameWidth / 2) + x;
    const float cy = static_cast<float>(info->frameHeight / 2) + y;
    const float rad = angle * 0.017453292f;
    const float sn = std::sin(rad);
    const float cs = std::cos(rad);
    auto corner = [&](float dx, float dy, float u, float v) {
        // With y growing down, a positive angle turns the frame counter-clockwise on screen: at 90
        // degrees the frame's right edge ends up on top.
        return QuadCorner{std::ceil(cx + dx * cs + dy * sn), std::ceil(cy + dy * cs - dx * sn), u, v};
    };
    const QuadCorner quad[4] = {corner(-hw, -hh, c.ul, c.vt), corner(-hw, hh, c.ul, c.vb),
                                corner(hw, hh, c.ur, c.vb), corner(hw, -hh, c.ur, c.vt)};
    BindSpriteTexture(n);
    DrawTexturedQuad(quad, colour);
}

void OpenGLRainbows::BindSpriteTexture(int32_t n) {
    const SpriteRecord* s = Sprite(n);
    // The slot number is recorded only when it holds a sprite record, else -1; the record, or
    // null, is passed on in either case.
    gBoundTexture = s != nullptr ? n : -1;
    BindSpriteRecordTexture(s);
}

void OpenGLRainbows::DrawScreen(int32_t n) {
    const SpriteRecord* s = Screen(n);
    if (s != nullptr) s->Blit(0, 0, 0, 0, s->width, s->height);
}

void OpenGLRainbows::PrintText(int32_t font, const char* text, float x, float y) {
    const FontRecord* f = Font(font);
    if (f != nullptr && text != nullptr) f->Print(text, Trunc(x), Trunc(y));
}

void OpenGLRainbows::DrawSprite3D() {}

void OpenGLRainbows::PrintText3D() {}
