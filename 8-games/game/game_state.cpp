#include "game/game_state.h"

#include "game/held_presses.h"

double gPointerX = 0.0;
double gPointerY = 0.0;
double gPointerDown = 0.0;
double gPointerButton2 = 0.0;

double gLoopIndex = 0.0;
double gInnerLoopIndex = 0.0;

double gLinePointCount = 5.0;
double gSpinCount = 2.0;

// Defined in one translation unit so that they are constructed in this order
// and destroyed in the reverse order at exit.
DynArray<DynString> gPictureFiles;
NumArray gCellTile;
DynArray<PuzzleTile> gTiles;
NumArray gLevelTargets;
DynArray<Ball> gBalls;
DynArray<Explosion> gExplosions;
NumArray gHeadHistory;
NumArray gBodySamples;
DynArray<DriftPoint> gLinePoints;
DynArray<SpinAnimation> gSpins;
DynArray<ColourChannel> gLineColours;

void ReadPointer() { GetPointerState(&gPointerX, &gPointerY, &gPointerDown, &gPointerButton2); }

bool AnyFireDown() {
    for (const double code : kFireCodes) {
        if (KeyDown(code)) return true;
    }
    return false;
}
