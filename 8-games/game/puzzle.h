// The sliding-tile puzzle: a picture from "Pics" cut into a 4 x 4 board of
// 60-pixel cells with the bottom-right cell as the gap, shuffled, then put
// back together by the player with taps next to the gap or the stick.
#pragma once

extern double gListingResult;  // packed result of the picture listing
extern double gFileCount;      // matching picture files
extern double gListingHigh;    // directory entries (plus a fraction)
extern double gBoardSize;      // 4
extern double gGapRow;
extern double gGapColumn;
extern double gMoveDirection;  // 0 left, 1 right, 2 up, 3 down, 5 none
extern double gMoveStep;       // -1 normal sense, +1 mirrored (a fire press flips it)
extern double gTouchColumn;
extern double gTouchRow;
extern double gPuzzleFrames;  // the clock, in frames since the puzzle began

// One step of input and movement: at most one frame, more while a key is held.
void PuzzleStep();
// 1.0 when every tile's target is its home cell, else 0.0.
double PuzzleSolved();
// Draws the tiles, slides them, advances and prints the clock, presents.
void DrawPuzzleFrame();
// Moves every tile's drawn position 5 pixels per axis toward its target.
void SlideTiles();
