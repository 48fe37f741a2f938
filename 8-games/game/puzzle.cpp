#include "game/puzzle.h"

#include <algorithm>
#include <cmath>

#include "app/frame.h"
#include "device/input_commands.h"
#include "files/dir_commands.h"
#include "game/game_state.h"
#include "game/games.h"
#include "game/held_presses.h"
#include "game/menu.h"
#include "game/module_state.h"
#include "game/slots.h"
#include "gfx2d/commands_2d.h"
#include "runtime/maths.h"
#include "runtime/string_ops.h"

double gListingResult = 0.0;
double gFileCount = 0.0;
double gListingHigh = 0.0;
double gBoardSize = 0.0;
double gGapRow = 0.0;
double gGapColumn = 0.0;
double gMoveDirection = 0.0;
double gMoveStep = 0.0;
double gTouchColumn = 0.0;
double gTouchRow = 0.0;
double gPuzzleFrames = 0.0;

void ResetPuzzleState() {
    gListingResult = gFileCount = gListingHigh = 0.0;
    gBoardSize = gGapRow = gGapColumn = 0.0;
    gMoveDirection = gMoveStep = 0.0;
    gTouchColumn = gTouchRow = 0.0;
    gPuzzleFrames = 0.0;
}

namespace {

constexpr double kSlideSpeed = 5.0;

double CellSize() { return 240.0 / gBoardSize; }

// "m:ss" of a frame count at 60 frames per second.
DynString ClockText(double frames) {
    const double minutes = std::trunc(frames / 3600.0);
    const double seconds = CmdIntMod(frames / 60.0, 60.0);
    const char* separator = seconds < 10.0 ? ":0" : ":";
    return ConcatStringDouble(ConcatDoubleCString(minutes, separator), seconds);
}

// Holds any key of the codes down frame after frame.
void DrawWhileHeld(double code) {
    while (KeyDown(code)) DrawPuzzleFrame();
}

// Swaps the gap with the cell at (row, column) when that cell is on the
// board; the tile there takes the gap's place.
void MoveGap(double row, double column) {
    if (row < 0.0 || row > gBoardSize - 1.0 || column < 0.0 || column > gBoardSize - 1.0) return;
    const double g = gBoardSize * gGapRow + gGapColumn;
    const double n = gBoardSize * row + column;
    const double a = At(gCellTile, g);
    const double b = At(gCellTile, n);
    PuzzleTile& gapTile = At(gTiles, a);
    PuzzleTile& tile = At(gTiles, b);
    if (row == gGapRow) {
        std::swap(gapTile.targetX, tile.targetX);
    } else {
        std::swap(gapTile.targetY, tile.targetY);
    }
    At(gCellTile, g) = b;
    At(gCellTile, n) = a;
    gGapRow = row;
    gGapColumn = column;
}

// A touch next to the gap asks for the move that slides the touched tile
// into it (in the normal sense). Only cells of the board count: the panel
// on the right is no tile.
void TouchToDirection() {
    ReadPointer();
    const double s = CellSize();
    gTouchColumn = std::trunc(gPointerX / s);
    gTouchRow = std::trunc(gPointerY / s);
    if (gPointerDown == 0.0 || gTouchColumn >= gBoardSize || gTouchRow >= gBoardSize) return;
    if (gTouchColumn == gGapColumn) {
        if (gTouchRow == gGapRow - 1.0) gMoveDirection = 3.0;
        if (gTouchRow == gGapRow + 1.0) gMoveDirection = 2.0;
    }
    if (gTouchRow == gGapRow) {
        if (gTouchColumn == gGapColumn - 1.0) gMoveDirection = 1.0;
        if (gTouchColumn == gGapColumn + 1.0) gMoveDirection = 0.0;
    }
}

// Lists "Pics" and loads one of its PNG pictures at random as the
// background. Without the directory, or without a picture in it, the board
// is cut from a cleared screen; the working directory is left as found,
// also when "Pics" is a link to a folder elsewhere.
void LoadRandomPicture() {
    const WorkingDirectoryMark programFolder;
    const bool inPics = CmdChangeDirectory(DynString("Pics")) != 0.0;
    gListingResult = inPics ? CmdListDirectory(DynString("*.png"), gPictureFiles) : 0.0;
    gFileCount = CmdIntMod(gListingResult, 65536.0);
    gListingHigh = gListingResult / 65536.0;
    if (gFileCount > 0.0) {
        const double index = std::trunc(CmdRandom(gFileCount - 1.0) + gListingHigh);
        Loadbmp(At(gPictureFiles, index));
    } else {
        CmdClearScreen();
    }
    if (inPics) programFolder.Return();
}

void SetUpBoard() {
    gBoardSize = 4.0;
    const double s = CellSize();
    gCellTile.Dimension(16.0);
    for (gLoopIndex = 0.0; gLoopIndex <= gBoardSize * gBoardSize - 1.0; gLoopIndex += 1.0) {
        At(gCellTile, gLoopIndex) = gLoopIndex;
    }
    gGapRow = 3.0;
    gGapColumn = 3.0;
    gTiles.Dimension(gBoardSize * gBoardSize);
    for (gLoopIndex = 0.0; gLoopIndex <= 15.0; gLoopIndex += 1.0) {
        PuzzleTile& tile = At(gTiles, gLoopIndex);
        tile.targetX = CmdIntMod(gLoopIndex, 4.0) * s;
        tile.targetY = std::trunc(gLoopIndex * 0.25) * s;
        tile.drawX = tile.targetX;
        tile.drawY = tile.targetY;
    }
}

// The grid over the picture, then each tile's picture (with the grid lines
// on its right and bottom edge) into its sprite slot.
void CutPictureIntoTiles() {
    const double s = CellSize();
    for (gLoopIndex = 1.0; gLoopIndex <= gBoardSize; gLoopIndex += 1.0) {
        const double p = s * gLoopIndex - 1.0;
        CmdDrawLine(0.0, p, 239.0, p, 0.0);
        CmdDrawLine(p, 0.0, p, 239.0, 0.0);
    }
    for (gLoopIndex = 0.0; gLoopIndex <= 14.0; gLoopIndex += 1.0) {
        CmdGrabSprite(kTileSpriteFirst + gLoopIndex, CmdIntMod(gLoopIndex, 4.0) * s,
                      std::trunc(gLoopIndex * 0.25) * s, s, s);
    }
}

void ShowEndScreen() {
    CmdDrawSprite(kTimeBoxSprite, 70.0, 110.0);
    const DynString clock = ClockText(gPuzzleFrames);
    CmdPrintText(clock, 256.0, 34.0);
    CmdPrintText(ConcatCStringString("time: ", clock), 75.0, 112.0);
    CmdPresentFrame();
    WaitForTap();
}

}  // namespace

void PlayPuzzle() {
    LoadSlots(SlotGroup::kPuzzle);
    CmdSetFont(kGameFont);
    // The picture covers the board only: the first look at it shows the game
    // screen's own background beside it, not what the menu left there.
    Loadbmp(DynString("sliders.png"));
    LoadRandomPicture();
    SetUpBoard();
    CutPictureIntoTiles();
    CmdPresentFrame();
    Loadbmp(DynString("sliders.png"));
    // Every puzzle's clock starts from nothing.
    gPuzzleFrames = 0.0;
    gMoveStep = -1.0;
    for (gInnerLoopIndex = 0.0; gInnerLoopIndex <= 30.0; gInnerLoopIndex += 1.0) DrawPuzzleFrame();
    // Instant: a shuffle step draws only while a key is held. The intro reads
    // no input, so the shuffle is the first to meet a press held over from
    // the menu (or made during the intro): it must not steer the shuffle.
    IgnoreHeldPresses();
    for (gLoopIndex = 0.0; gLoopIndex <= 1000.0; gLoopIndex += 1.0) {
        gMoveDirection = CmdRandom(3.0);
        PuzzleStep();
    }
    gMoveDirection = 5.0;
    do {
        PuzzleStep();
    } while (PuzzleSolved() != 1.0);
    for (gInnerLoopIndex = 0.0; gInnerLoopIndex <= 20.0; gInnerLoopIndex += 1.0) DrawPuzzleFrame();
    ShowEndScreen();
    CmdSetFont(kDefaultFont);
}

void PuzzleStep() {
    TouchToDirection();
    if (KeyDown(kKeyLeft) || gMoveDirection == 0.0) {
        MoveGap(gGapRow, gGapColumn - gMoveStep);
        DrawWhileHeld(kKeyLeft);
    } else if (KeyDown(kKeyRight) || gMoveDirection == 1.0) {
        MoveGap(gGapRow, gGapColumn + gMoveStep);
        DrawWhileHeld(kKeyRight);
    } else if (KeyDown(kKeyUp) || gMoveDirection == 2.0) {
        MoveGap(gGapRow - gMoveStep, gGapColumn);
        DrawWhileHeld(kKeyUp);
    } else if (KeyDown(kKeyDown) || gMoveDirection == 3.0) {
        MoveGap(gGapRow + gMoveStep, gGapColumn);
        DrawWhileHeld(kKeyDown);
    } else if (!AnyFireDown()) {
        DrawPuzzleFrame();
    } else {
        gMoveStep = -gMoveStep;
        while (AnyFireDown()) DrawPuzzleFrame();
    }
    gMoveDirection = 5.0;
}

double PuzzleSolved() {
    const double s = CellSize();
    for (gLoopIndex = 0.0; gLoopIndex <= 15.0; gLoopIndex += 1.0) {
        const PuzzleTile& tile = At(gTiles, gLoopIndex);
        if (std::trunc(tile.targetX / s) != CmdIntMod(gLoopIndex, 4.0)) return 0.0;
        if (std::trunc(tile.targetY / s) != std::trunc(gLoopIndex * 0.25)) return 0.0;
    }
    return 1.0;
}

void DrawPuzzleFrame() {
    for (gLoopIndex = 0.0; gLoopIndex <= 14.0; gLoopIndex += 1.0) {
        const PuzzleTile& tile = At(gTiles, gLoopIndex);
        CmdDrawSprite(kTileSpriteFirst + gLoopIndex, tile.drawX, tile.drawY);
    }
    SlideTiles();
    gPuzzleFrames += 1.0;
    CmdPrintText(ClockText(gPuzzleFrames), 256.0, 34.0);
    CmdPresentFrame();
}

void SlideTiles() {
    for (gLoopIndex = 0.0; gLoopIndex <= 15.0; gLoopIndex += 1.0) {
        PuzzleTile& tile = At(gTiles, gLoopIndex);
        if (tile.targetX > tile.drawX) tile.drawX += kSlideSpeed;
        if (tile.targetX < tile.drawX) tile.drawX -= kSlideSpeed;
        if (tile.targetY > tile.drawY) tile.drawY += kSlideSpeed;
        if (tile.targetY < tile.drawY) tile.drawY -= kSlideSpeed;
    }
}
