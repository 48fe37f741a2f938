// The game collection's shared state: the record types, the global arrays
// and the globals every game routine reads.
//
// Conventions of all game code:
// - every game value is a double (counts, indices, slots, pixels, degrees,
//   truth values 1.0 / 0.0), because every engine command takes doubles;
// - a value used as an integer is truncated toward zero (std::trunc), and
//   "mod" is CmdIntMod (remainder of the truncated operands, 0 for 0);
// - globals start at zero and keep their values between games; each game
//   resets what it needs at its own start;
// - every game routine loops by itself and ends each frame with
//   CmdPresentFrame; there is no central loop;
// - gLoopIndex and gInnerLoopIndex are shared by every loop: a routine
//   called inside a loop may use and change its caller's counter.
//
// The arrays start empty (no storage) and are released at exit in the
// reverse order of their definition. Dimensioning gives every element its
// record's defaults below, also when the array already had room. Element
// access checks each index (runtime error 9 ends the program).
#pragma once

#include "game/slots.h"
#include "runtime/arrays.h"
#include "runtime/dyn_string.h"
#include "runtime/int_math.h"

// Record types; every field a double, default as the member initialiser.
struct ColourChannel {
    double value = 0.0;
    double step = 1.0;  // sign flips at the bounds
};

struct PuzzleTile {
    double targetX = 0.0;  // cell the tile belongs in now, pixels
    double targetY = 0.0;
    double drawX = 0.0;  // where it is drawn, moving toward the target
    double drawY = 0.0;
};

struct Explosion {
    double x = 0.0;
    double y = 0.0;
    double age = 10.0;  // frames lived, starting at 10
    double sprite = kExplosionSpriteFirst;
    double active = 0.0;
};

struct DriftPoint {
    double x = 0.0;
    double dx = 0.0;
    double maxX = 319.0;
    double y = 0.0;
    double dy = 0.0;
    double maxY = 239.0;
};

struct Ball {
    double x = 0.0;
    double dx = 0.0;
    double maxX = 310.0;
    double y = 0.0;
    double dy = 0.0;
    double maxY = 230.0;
    double sprite = kBallSpriteFirst;
    double alive = 1.0;
};

struct SpinAnimation {
    double frameMin = 0.0;
    double frameMax = 3.0;
    double frame = 0.0;
    double counter = 0.0;
    double counterStep = 1.0;
    double divisor = 5.0;
    double angle = 0.0;  // degrees, 0..359
    double angleStep = 3.0;
};

// Pointer state written by ReadPointer (and by each routine that reads the
// pointer into the globals).
extern double gPointerX;
extern double gPointerY;
extern double gPointerDown;     // 1.0 while the screen is touched
extern double gPointerButton2;  // always 0.0 on this device

// The two loop counters every game loop shares.
extern double gLoopIndex;
extern double gInnerLoopIndex;

// Constants of the snake game's backdrop, set at load and never changed.
extern double gLinePointCount;  // 5
extern double gSpinCount;       // 2

// The global arrays, in the order they are created.
extern DynArray<DynString> gPictureFiles;   // names listed in "Pics"
extern NumArray gCellTile;                  // tile number in each board cell (16)
extern DynArray<PuzzleTile> gTiles;         // the puzzle's tiles (16)
extern NumArray gLevelTargets;              // target of each chain level (12)
extern DynArray<Ball> gBalls;               // balls of the chain level
extern DynArray<Explosion> gExplosions;     // explosions of the chain level
extern NumArray gHeadHistory;               // 2 x 5000: row 0 x, row 1 y, newest first
extern NumArray gBodySamples;               // 2 x 150: body sprite positions
extern DynArray<DriftPoint> gLinePoints;    // anchors of the backdrop lines (5)
extern DynArray<SpinAnimation> gSpins;      // spin animations of the item sprites (2)
extern DynArray<ColourChannel> gLineColours;  // channels of the backdrop colour (3)

// Key codes the games test (CmdKeyState).
inline constexpr double kKeyUp = 200.0;
inline constexpr double kKeyDown = 208.0;
inline constexpr double kKeyLeft = 203.0;
inline constexpr double kKeyRight = 205.0;
inline constexpr double kKeyStickPush = 57.0;
// The four fire buttons, in the order WaitForTap tests them.
inline constexpr double kFireCodes[] = {30.0, 31.0, 32.0, 17.0};

// The pointer into gPointerX, gPointerY, gPointerDown, gPointerButton2, and
// the fire buttons; both leave out presses held over from the screen before
// (game/held_presses.h).
void ReadPointer();
// True while any of the fire codes is down.
bool AnyFireDown();

// Element access with the indices as the game holds them (doubles, truncated
// toward zero); a bad index ends the program with runtime error 9.
inline double& At(NumArray& array, double i, double j = 0.0) {
    return *array.ElementAt(intmath::ToInt32(i), intmath::ToInt32(j));
}
template <typename T>
T& At(DynArray<T>& array, double i) {
    return *array.ElementAt(intmath::ToInt32(i));
}
