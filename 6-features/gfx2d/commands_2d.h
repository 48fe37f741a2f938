// The 2D commands that compiled game code calls. Each converts its number
// arguments (doubles: truncated toward zero for integers, rounded to single
// precision for coordinates, converted unsigned for colours 0x00BBGGRR) and
// calls one operation of gScreen or gDisplay. Truth values are 1.0 and 0.0.
// Sprite numbers outside 0..65,535 and screen numbers outside 0..15 are
// ignored; font numbers are clamped to 0..31. gCurrentFont is the font the
// text commands print with. Without gScreen every command does nothing and
// gives back 0 (the engine's rule for the objects start-up did not make:
// app/engine_startup.h).
#pragma once

#include <cstdint>

#include "runtime/dyn_string.h"

// The font slot the text commands print with: 0 at start, then the font set
// or loaded last.
extern int32_t gCurrentFont;

// Drawing state and sprites.
void CmdClearScreen();  // drops the background (screen 0) and clears the back buffer
void CmdSetAlpha(double a);
void CmdDrawSprite(double n, double x, double y);
void CmdDrawSpriteStretched(double n, double x, double y, double w, double h);
// Stretched by sx, sy about the sprite's centre.
void CmdDrawSpriteZoomed(double n, double x, double y, double sx, double sy);
void CmdDrawSpriteRotated(double n, double x, double y, double angle);
void CmdDrawSpriteRotoZoom(double n, double x, double y, double angle, double zoom);
void CmdDrawSpriteFrame(double n, double frame, double x, double y);
void CmdDrawSpriteFrameStretched(double n, double frame, double x, double y, double w, double h);
void CmdDrawSpriteFrameRotoZoom(double n, double frame, double x, double y, double angle, double zoom);
double CmdSpriteCollision(double a, double xa, double ya, double b, double xb, double yb);
double CmdFrameCollision(double a, double frameA, double xa, double ya, double b, double frameB, double xb, double yb);
void CmdGrabSprite(double n, double x, double y, double w, double h);
void CmdGrabBackground();  // what has been drawn becomes the background
void CmdSetFont(double n);
void CmdSetTransparentColour(double colour);  // sprite and font transparent colour
double CmdGetSpriteInfoWord(double n);        // 0 on this platform
void CmdSetScreenFlag(double v);              // does nothing on this platform

// Primitives and polygons.
void CmdDrawLine(double x1, double y1, double x2, double y2, double colour);
void CmdSetPixel(double x, double y, double colour);
void CmdFillRect(double x, double y, double w, double h, double colour);
double CmdGetPixel(double x, double y);  // 0x00BBGGRR; 0 outside the surface
void CmdBeginPolygon(double n);          // n < 0: untextured
void CmdAddPolygonVertex(double x, double y, double u, double v, double colour);
void CmdEndPolygon();

// Sizes, viewport, targets, frame rate.
void CmdGetSpriteSize(double n, double* outWidth, double* outHeight);
void CmdGetFontSize(double* outWidth, double* outHeight);
void CmdGetScreenSize(double* outWidth, double* outHeight);
void CmdSetViewport(double x, double y, double w, double h);  // w or h below 1: whole screen
void CmdCreateRenderTarget(double t, double n, double w, double h);
void CmdSelectRenderTarget(double t);  // t < 0 ends the active target
void CmdSetFrameRate(double fps);
double CmdIsFullscreen();

// Text.
void CmdPrintText(const DynString& text, double x, double y);
void CmdPrintNumber(double value, double x, double y);  // the number's text

// Files. The save commands write to the name as given (letter case resolved);
// the loading commands resolve it through the data archive into a path of
// their own (1,024 bytes), leaving the caller's string as it is.
void CmdSaveScreen(const DynString& file);
void CmdSaveSprite(const DynString& file, double n);
// Frees slot n, then loads the file with the sprite transparent colour as
// key; "LOADSPRITE: failed to open file: %s\n" when the name does not
// resolve.
void LOADSPRITE(const DynString& file, double n);
// As LOADSPRITE, silent, with the default key (red 255, green 0, blue 128).
void CmdTryLoadSprite(const DynString& file, double n);
// LOADSPRITE, then the frame size when the sprite holds a picture.
void CmdLoadAnimSprite(const DynString& file, double n, double frameWidth, double frameHeight);
// Font slot n (clamped) becomes current and is loaded; the built-in font
// when the file does not resolve or load.
void CmdLoadFont(const DynString& file, double n);
// Loads the background (screen 0) and puts it on the back buffer; a missing
// or unreadable file leaves no background and a cleared back buffer.
void Loadbmp(const DynString& file);
