// The 2D commands: argument conversion and one call each (the loading
// commands are in sprite_loading.cpp).
#include "gfx2d/commands_2d.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "device/display_device.h"
#include "gfx2d/module_state.h"
#include "gfx2d/open_gl_rainbows.h"
#include "runtime/int_math.h"

// Written only by CmdSetFont here, always within 0..kFontSlotCount-1, and read by CmdPrintText and
// CmdGetFontSize; ResetCommands2dState returns it to 0.
int32_t gCurrentFont = 0;

void ResetCommands2dState() { gCurrentFont = 0; }

namespace {

using intmath::ToInt32;
using intmath::ToUint32;

// A coordinate rounded to single precision; values beyond its range become
// the largest float of their sign (NaN stays NaN and draws nothing).
float ToFloat(double value) {
    // NaN is handed on unchanged; finite values are clamped before the cast, so 1e300 becomes
    // FLT_MAX and -1e300 becomes -FLT_MAX rather than going out of float range.
    if (std::isnan(value)) return static_cast<float>(value);
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

}  // namespace

// Freeing screen 0 matters beyond this call: Present blits screen 0 as the background only while
// it has pixels, so later frames start from a cleared back buffer too.
void CmdClearScreen() {
    if (gScreen == nullptr) return;
    gScreen->FreeScreen(0);
    gDisplay.ClearBackBuffer();
}

void CmdSetAlpha(double a) {
    if (gScreen == nullptr) return;
    gScreen->SetAlpha(ToFloat(a));
}

// Sprite numbers are truncated toward zero, so 3.9 draws sprite 3, and -0.5 draws sprite 0.
void CmdDrawSprite(double n, double x, double y) {
    if (gScreen == nullptr) return;
    gScreen->DrawSprite(ToInt32(n), ToFloat(x), ToFloat(y));
}

void CmdDrawSpriteStretched(double n, double x, double y, double w, double h) {
    if (gScreen == nullptr) return;
    gScreen->DrawSpriteStretched(ToInt32(n), ToFloat(x), ToFloat(y), ToFloat(w), ToFloat(h));
}

// Info on the non-const screen is null only for an out-of-range number; an unused slot reads image
// size 0 and draws at zero size. Example: w = 32, sx = 2 gives width 64 and x - 16, so the centre
// stays at x + 16.
void CmdDrawSpriteZoomed(double n, double x, double y, double sx, double sy) {
    if (gScreen == nullptr) return;
    const SpriteInfo* info = gScreen->Info(ToInt32(n));
    if (info == nullptr) return;
    const double w = info->imageWidth, h = info->imageHeight;
    gScreen->DrawSpriteStretched(ToInt32(n), ToFloat(x - (w * sx - w) / 2), ToFloat(y - (h * sy - h) / 2),
                                 ToFloat(w * sx), ToFloat(h * sy));
}

// A plain rotation is the roto-zoom with zoom 1.
void CmdDrawSpriteRotated(double n, double x, double y, double angle) {
    if (gScreen == nullptr) return;
    gScreen->DrawSpriteRotoZoom(ToInt32(n), ToFloat(x), ToFloat(y), ToFloat(angle), 1.0f);
}

void CmdDrawSpriteRotoZoom(double n, double x, double y, double angle, double zoom) {
    if (gScreen == nullptr) return;
    gScreen->DrawSpriteRotoZoom(ToInt32(n), ToFloat(x), ToFloat(y), ToFloat(angle), ToFloat(zoom));
}

void CmdDrawSpriteFrame(double n, double frame, double x, double y) {
    if (gScreen == nullptr) return;
    gScreen->DrawSpriteFrame(ToInt32(n), ToInt32(frame), ToFloat(x), ToFloat(y));
}

void CmdDrawSpriteFrameStretched(double n, double frame, double x, double y, double w, double h) {
    if (gScreen == nullptr) return;
    gScreen->DrawSpriteFrameStretched(ToInt32(n), ToInt32(frame), ToFloat(x), ToFloat(y), ToFloat(w), ToFloat(h));
}

void CmdDrawSpriteFrameRotoZoom(double n, double frame, double x, double y, double angle, double zoom) {
    if (gScreen == nullptr) return;
    gScreen->DrawSpriteFrameRotoZoom(ToInt32(n), ToInt32(frame), ToFloat(x), ToFloat(y), ToFloat(angle),
                                     ToFloat(zoom));
}

// The command takes each sprite beside its position, but SpriteCollision takes both numbers first
// and then the positions; positions are truncated to whole pixels.
double CmdSpriteCollision(double a, double xa, double ya, double b, double xb, double yb) {
    if (gScreen == nullptr) return 0.0;
    return gScreen->SpriteCollision(ToInt32(a), ToInt32(b), ToInt32(xa), ToInt32(ya), ToInt32(xb), ToInt32(yb));
}

// Unlike CmdSpriteCollision, the arguments keep their order here, each sprite followed by its
// frame and position.
double CmdFrameCollision(double a, double frameA, double xa, double ya, double b, double frameB, double xb, double yb) {
    if (gScreen == nullptr) return 0.0;
    return gScreen->FrameCollision(ToInt32(a), ToInt32(frameA), ToInt32(xa), ToInt32(ya), ToInt32(b), ToInt32(frameB),
                                   ToInt32(xb), ToInt32(yb));
}

void CmdGrabSprite(double n, double x, double y, double w, double h) {
    if (gScreen == nullptr) return;
    gScreen->GrabSprite(ToInt32(n), ToInt32(x), ToInt32(y), ToInt32(w), ToInt32(h));
}

// The grabbed picture lands in screen 0, which Present then blits at the start of every frame
// until CmdClearScreen frees it.
void CmdGrabBackground() {
    if (gScreen == nullptr) return;
    gScreen->GrabScreen(0);
}

// Needs no screen; 40 becomes 31 and -2 becomes 0.
void CmdSetFont(double n) { gCurrentFont = std::clamp(ToInt32(n), 0, kFontSlotCount - 1); }

void CmdSetTransparentColour(double colour) {
    if (gScreen == nullptr) return;
    gScreen->SetTransparentColour(ToUint32(colour));
}

// Only an out-of-range number gives a null entry here; an unused slot reads the reset entry, whose
// reserved words are 0.
double CmdGetSpriteInfoWord(double n) {
    if (gScreen == nullptr) return 0.0;
    const SpriteInfo* info = gScreen->Info(ToInt32(n));
    return info != nullptr ? info->reserved1 : 0.0;
}

// Any nonzero value, NaN included, since NaN != 0.0 holds, passes 1.
void CmdSetScreenFlag(double v) {
    if (gScreen == nullptr) return;
    gScreen->SetScreenFlag(v != 0.0 ? 1 : 0);
}

void CmdDrawLine(double x1, double y1, double x2, double y2, double colour) {
    if (gScreen == nullptr) return;
    gScreen->DrawLine(ToFloat(x1), ToFloat(y1), ToFloat(x2), ToFloat(y2), ToUint32(colour));
}

void CmdSetPixel(double x, double y, double colour) {
    if (gScreen == nullptr) return;
    gScreen->SetPixel(ToFloat(x), ToFloat(y), ToUint32(colour));
}

void CmdFillRect(double x, double y, double w, double h, double colour) {
    if (gScreen == nullptr) return;
    gScreen->FillRect(ToFloat(x), ToFloat(y), ToFloat(w), ToFloat(h), ToUint32(colour));
}

// Unlike CmdSetPixel, the position is truncated to whole pixels here.
double CmdGetPixel(double x, double y) {
    if (gScreen == nullptr) return 0.0;
    return gScreen->GetPixel(ToInt32(x), ToInt32(y));
}

void CmdBeginPolygon(double n) {
    if (gScreen == nullptr) return;
    gScreen->BeginPolygon(ToInt32(n));
}

// The vertex position is truncated to whole pixels, while u and v keep their fractions as floats.
void CmdAddPolygonVertex(double x, double y, double u, double v, double colour) {
    if (gScreen == nullptr) return;
    gScreen->AddPolygonVertex(ToInt32(x), ToInt32(y), ToFloat(u), ToFloat(v), ToUint32(colour));
}

void CmdEndPolygon() {
    if (gScreen == nullptr) return;
    gScreen->EndPolygon();
}

// The outputs are always written, 0 and 0 without a screen, so both pointers must be valid.
void CmdGetSpriteSize(double n, double* outWidth, double* outHeight) {
    int32_t w = 0, h = 0;
    if (gScreen != nullptr) gScreen->GetSpriteSize(ToInt32(n), w, h);
    *outWidth = w;
    *outHeight = h;
}

// Reports the size of the current font slot, which CmdSetFont keeps in range.
void CmdGetFontSize(double* outWidth, double* outHeight) {
    int32_t w = 0, h = 0;
    if (gScreen != nullptr) gScreen->GetFontSize(gCurrentFont, w, h);
    *outWidth = w;
    *outHeight = h;
}

void CmdGetScreenSize(double* outWidth, double* outHeight) {
    *outWidth = gScreen != nullptr ? gScreen->screenWidth : 0;
    *outHeight = gScreen != nullptr ? gScreen->screenHeight : 0;
}

void CmdSetViewport(double x, double y, double w, double h) {
    if (gScreen == nullptr) return;
    gScreen->SetViewport(ToInt32(x), ToInt32(y), ToInt32(w), ToInt32(h));
}

void CmdCreateRenderTarget(double t, double n, double w, double h) {
    if (gScreen == nullptr) return;
    gScreen->CreateRenderTarget(ToInt32(t), ToInt32(n), ToInt32(w), ToInt32(h));
}

void CmdSelectRenderTarget(double t) {
    if (gScreen == nullptr) return;
    // Tested on the number itself: -0.5 ends the target.
    if (t < 0.0) {
        gScreen->EndRenderTarget();
    } else {
        // Non-negative values are truncated, so 2.7 begins target 2.
        gScreen->BeginRenderTarget(ToInt32(t));
    }
}

void CmdSetFrameRate(double fps) {
    if (gScreen == nullptr) return;
    // 59.9 becomes 59, a period of 1000/59 ms; 0 or less gives SetFrameRate's 2 ms period.
    gScreen->SetFrameRate(ToInt32(fps));
}

double CmdIsFullscreen() {
    if (gScreen == nullptr) return 0.0;
    return gScreen->fullscreen != 0 ? 1.0 : 0.0;
}

void CmdPrintText(const DynString& text, double x, double y) {
    if (gScreen == nullptr) return;
    gScreen->PrintText(gCurrentFont, text.CStr(), ToFloat(x), ToFloat(y));
}

// Goes through CmdPrintText, so its screen check and current font apply.
void CmdPrintNumber(double value, double x, double y) { CmdPrintText(DynString(value), x, y); }

void CmdSaveScreen(const DynString& file) {
    if (gScreen == nullptr) return;
    gScreen->SaveScreen(file.CStr());
}

void CmdSaveSprite(const DynString& file, double n) {
    if (gScreen == nullptr) return;
    // The slot number comes first in SaveSprite, although the command takes the file name first.
    gScreen->SaveSprite(ToInt32(n), file.CStr());
}
