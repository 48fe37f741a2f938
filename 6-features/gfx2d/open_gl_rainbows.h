// The screen object: everything the 2D side draws with. 65,536 sprite slots,
// 16 off-screen screens (screen 0 is the background every presented frame
// starts from), 32 fonts, 32 render targets, the per-sprite sizes, the
// viewport, the transparent colours, the alpha factor of polygon vertices
// and the frame limiter. One instance, reached through gScreen; drawing goes
// to gDisplay and, for rotated or stretched frames and polygons, through the
// soft GL front end.
//
// Sprite numbers outside 0..65,535 and screen numbers outside 0..15 are
// ignored by every operation (queries answer as for an empty slot).
//
// The sprite slots and their sizes are kept in pages of 256, each made on
// first use, so a slot costs nothing until something writes to it: making
// the object and ending it never walk the 65,536 empty slots. A page starts
// as every slot would after a reset. Fonts (256 glyph records each) are made
// on first use as well.
//
// Where each group of members is defined:
//   open_gl_rainbows.cpp  object, set-up, presentation, viewport, clocks
//   sprite_drawing.cpp    sprite, frame, screen and text drawing, textures
//   render_targets.cpp    render targets
//   sprite_grabbing.cpp   GrabSprite, GrabScreen, FreeSprite, FreeScreen
//   screen_saving.cpp     WriteImageFile, SaveSprite, SaveScreen
//   fonts.cpp             InstallBuiltinFont, GetFontSize
//   primitives.cpp        rectangles, pixels, lines, colours, alpha, polygons
//   sprite_loading.cpp    LoadSprite, LoadScreen, LoadFont
//   collision.cpp         SpriteCollision, FrameCollision
#pragma once

#include <cstdint>
#include <memory>

#include "gfx2d/font_record.h"
#include "gfx2d/sprite_record.h"

inline constexpr int32_t kSpriteSlotCount = 65536;
inline constexpr int32_t kScreenSlotCount = 16;
inline constexpr int32_t kFontSlotCount = 32;
inline constexpr int32_t kRenderTargetCount = 32;
// The sprite slot that holds the screen area under an active render target.
inline constexpr int32_t kRenderTargetScratchSlot = 65503;
inline constexpr int32_t kSpritePageSlots = 256;

// Per sprite slot.
struct SpriteInfo {
    int32_t reserved1;      // 0 throughout; the info-word query returns it
    int32_t reserved2;
    int16_t textureWidth;   // size of the pixel buffer as a texture; -1 when reset
    int16_t textureHeight;
    int16_t imageWidth;     // size of the picture held
    int16_t imageHeight;
    int16_t frameWidth;     // animation frame size; 0 = no frames
    int16_t frameHeight;
};

// kSpritePageSlots sprite slots and their sizes, every size reset.
struct SpritePage {
    SpritePage();
    SpriteRecord sprites[kSpritePageSlots];
    SpriteInfo info[kSpritePageSlots];
};

struct RenderTarget {
    int32_t unused1;
    int32_t unused2;
    int32_t sprite;  // the slot that receives the drawing
};

// Extra colour factors for the GL frame draws: each is clamped to 0..1 and
// multiplies the texel's channel. All 1 draws the frame as it is.
struct ColourFactors {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
};

class OpenGLRainbows {
public:
    OpenGLRainbows();
    virtual ~OpenGLRainbows();
    OpenGLRainbows(const OpenGLRainbows&) = delete;
    OpenGLRainbows& operator=(const OpenGLRainbows&) = delete;

    // ---- Object, presentation, viewport (open_gl_rainbows.cpp)
    // Frame period, size (also the pointer commands' bounds), display set-up,
    // soft GL pointed at the back buffer, frame schedule, whole-screen
    // viewport. Returns 1, or 0 when the display could not be set up.
    int32_t SetupScreen(int32_t width, int32_t height, int32_t frameRate);
    // Ends a render target, flips (soft GL follows the new back buffer),
    // restores the background (or clears), resets the depth buffer and waits
    // for the next frame time. Returns the milliseconds waited plus 1.0,
    // never 0.0.
    double Present();
    // Period 1000 / fps, or 2.0 ms when fps is 0 or less.
    void SetFrameRate(int32_t fps);
    int32_t EnterFullscreen();
    int32_t LeaveFullscreen();
    // Does nothing on this platform.
    void SetScreenMode(int32_t width, int32_t height, int32_t unused, int32_t fullscreen);
    // Does nothing on this platform.
    void SetScreenFlag(uint8_t flag);
    // Takes in the platform's events: 1 while the program may go on, 0 once
    // the user has asked it to end (the PC window closed); the caller ends it.
    int32_t PumpEvents();
    // The screen clock's origin := now. The engine never calls it.
    void StartTimer();
    // Milliseconds on the wall clock since the start time (zero unless
    // StartTimer ran, so normally milliseconds since the Unix epoch).
    double ScreenClockMs() const;
    // w or h of 0 or less means the surface size; also sets the clipped
    // view of gDisplay and a 2D pixel projection in the soft GL state.
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
    // Also the pointer commands' bounds.
    void SetScreenSize(int32_t w, int32_t h);
    void GetSpriteSize(int32_t n, int32_t& outWidth, int32_t& outHeight) const;
    // Frees every sprite slot (resetting its info) and every screen.
    void ResetAllSprites();
    // Reset of one info entry.
    void ResetSpriteInfo(int32_t n);

    // Slot access; null outside the ranges. The writable forms make the
    // slot's page; the read-only ones answer for a slot never used with an
    // empty record and a reset size.
    SpriteRecord* Sprite(int32_t n);
    const SpriteRecord* Sprite(int32_t n) const;
    SpriteInfo* Info(int32_t n);
    const SpriteInfo* Info(int32_t n) const;
    SpriteRecord* Screen(int32_t n);
    FontRecord* Font(int32_t n);
    const FontRecord* Font(int32_t n) const;

    // ---- Sprite drawing (sprite_drawing.cpp); coordinates are truncated
    void DrawSprite(int32_t n, float x, float y);
    void DrawSpriteStretched(int32_t n, float x, float y, float w, float h);
    void DrawSpriteRotoZoom(int32_t n, float x, float y, float angle, float zoom);
    void SetSpriteFrameSize(int32_t n, int32_t frameWidth, int32_t frameHeight);
    // Negative frames, frames below the picture and frame sizes larger than
    // the picture draw nothing.
    void DrawSpriteFrame(int32_t n, int32_t frame, float x, float y);
    void DrawSpriteFrameStretched(int32_t n, int32_t frame, float x, float y, float w, float h,
                                  const ColourFactors& colour = {});
    void DrawSpriteFrameRotoZoom(int32_t n, int32_t frame, float x, float y, float angle, float zoom,
                                 const ColourFactors& colour = {});
    // gBoundTexture := n and the sprite's pixels become the GL texture
    // (n < 0 unbinds).
    void BindSpriteTexture(int32_t n);
    void DrawScreen(int32_t n);
    void PrintText(int32_t font, const char* text, float x, float y);
    // Do nothing on this platform.
    void DrawSprite3D();
    void PrintText3D();

    // ---- Render targets (render_targets.cpp); targets outside 0..31 are ignored
    void CreateRenderTarget(int32_t t, int32_t n, int32_t w, int32_t h);
    void BeginRenderTarget(int32_t t);
    void EndRenderTarget();

    // ---- Fonts (fonts.cpp)
    void InstallBuiltinFont(int32_t n);
    void GetFontSize(int32_t n, int32_t& outWidth, int32_t& outHeight) const;

    // ---- Grabs and freeing (sprite_grabbing.cpp)
    int32_t GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
    void GrabScreen(int32_t n);
    void FreeSprite(int32_t n);
    void FreeScreen(int32_t n);

    // ---- Image files (screen_saving.cpp)
    // pixels: B, G, R bytes, rows of `stride` pixels. PNG when the name ends
    // in ".png" (any case), BMP otherwise. 1 on success.
    int32_t WriteImageFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t stride, int32_t rows, uint8_t topDown);
    int32_t SaveSprite(int32_t n, const char* fileName);
    int32_t SaveScreen(const char* fileName);

    // ---- Primitives, transparent colours, alpha, polygons (primitives.cpp)
    void FillRect(float x, float y, float w, float h, uint32_t colour);
    void SetPixel(float x, float y, uint32_t colour);
    void DrawLine(float x1, float y1, float x2, float y2, uint32_t colour);
    uint32_t GetPixel(int32_t x, int32_t y) const;
    void SetTransparentColour(uint32_t colour);
    // The sprite transparent colour as the surface stores it, 0xRRGGBB00.
    uint32_t ReadBackTransparentColour();
    // The alpha setting: alpha mode of gDisplay and the alpha factor.
    void SetAlpha(float a);
    void BeginPolygon(int32_t n);
    void AddPolygonVertex(int32_t x, int32_t y, float u, float v, uint32_t colour);
    void EndPolygon();

    // ---- Loading (sprite_loading.cpp)
    int32_t LoadSprite(int32_t n, const char* path, uint32_t keyColour);
    int32_t LoadScreen(int32_t n, const char* path);
    int32_t LoadFont(int32_t n, const char* path);

    // ---- Collision (collision.cpp)
    uint8_t SpriteCollision(int32_t a, int32_t b, int32_t xa, int32_t ya, int32_t xb, int32_t yb);
    uint8_t FrameCollision(int32_t a, int32_t frameA, int32_t xa, int32_t ya, int32_t b, int32_t frameB,
                           int32_t xb, int32_t yb);

    // ---- Fields
    float alphaFactor = 0.0f;
    RenderTarget renderTargets[kRenderTargetCount]{};
    int32_t activeRenderTarget = -1;
    // The sprite slots n and their sizes: spritePages[n / 256], slot n % 256.
    std::unique_ptr<SpritePage> spritePages[kSpriteSlotCount / kSpritePageSlots];
    SpriteRecord screens[kScreenSlotCount];
    std::unique_ptr<FontRecord> fonts[kFontSlotCount];  // reached through Font(n)
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    uint8_t fullscreen = 0;
    int32_t viewportX = 0;
    int32_t viewportY = 0;
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    uint32_t spriteTransparentColour = kDefaultTransparentColour;  // 0x00BBGGRR
    uint32_t fontTransparentColour = 0;
    uint8_t setupDone = 0;
    // The frame schedule runs on the monotonic clock, so that a step of the
    // wall clock can neither freeze nor rush the game.
    double nextFrameTimeMs = 0.0;
    double framePeriodMs = 2.0;
    int32_t startSeconds = 0;
    int32_t startMicroseconds = 0;
};

// The one screen object; null before start-up.
extern OpenGLRainbows* gScreen;
// The sprite slot bound as texture for polygons and the 3D engine, -1 none.
extern int32_t gBoundTexture;
