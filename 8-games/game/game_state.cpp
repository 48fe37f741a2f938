#include "game/game_state.h"

#include <memory>

#include "game/held_presses.h"
#include "game/module_state.h"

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

namespace {

// Back to never dimensioned, as at start: no storage.
template <typename Array>
void Undimension(Array& array) {
    std::destroy_at(&array);
    std::construct_at(&array);
}

}  // namespace

void ResetGameState() {
    gPointerX = gPointerY = gPointerDown = gPointerButton2 = 0.0;
    gLoopIndex = gInnerLoopIndex = 0.0;
    gLinePointCount = 5.0;
    gSpinCount = 2.0;
    Undimension(gPictureFiles);
    Undimension(gCellTile);
    Undimension(gTiles);
    Undimension(gLevelTargets);
    Undimension(gBalls);
    Undimension(gExplosions);
    Undimension(gHeadHistory);
    Undimension(gBodySamples);
    Undimension(gLinePoints);
    Undimension(gSpins);
    Undimension(gLineColours);
    ResetHeldPressesState();
    ResetMenuState();
    ResetPuzzleState();
    ResetChainState();
    ResetSnakeState();
    ResetSnakeItemsState();
}

void ReadPointer() { GetPointerState(&gPointerX, &gPointerY, &gPointerDown, &gPointerButton2); }

bool AnyFireDown() {
    for (const double code : kFireCodes) {
        if (KeyDown(code)) return true;
    }
    return false;
}
