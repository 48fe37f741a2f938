// The steering snake game: a head that moves on its own, turned by the stick
// or straight toward a touch, dragging a body of sprites along its path 11
// pixels apart; timed items that grow or shrink the body, change speed and
// turn rate and score; a backdrop of coloured lines between drifting points
// that builds up until the next grow item wipes it. The game ends when the
// head leaves the field or comes within 11 pixels of its body.
//
// PlaySnake (games.h) runs one game. Each frame, after the present: the
// backdrop, the spins, SteerSnake, the three items, the hit test, then the
// head and the body; so the hit test of a frame meets the body placed in
// the frame before, and everything drawn shows at the next present.
#pragma once

// Table sizes: the head history holds 5000 positions (at most 4999 in
// use), the body at most 150 samples.
inline constexpr double kHeadHistorySize = 5000.0;
inline constexpr double kHistoryLengthMax = 4999.0;
inline constexpr double kBodySampleCount = 150.0;

// The snake (all reset by PlaySnake).
extern double gHeadX, gHeadY;      // head position, top-left of its sprite
extern double gHeading;            // degrees; 0 right, 90 down the screen
extern double gSnakeSpeed;         // pixels per frame
extern double gTurnRate;           // degrees per frame of stick
extern double gHistoryLength;      // filled length of gHeadHistory, at most 4999
extern double gBodyLast;           // index of the last body sample; negative: no body
extern double gHistoryWalk;        // history index the body walk has reached
extern double gLastSampleIndex;    // history index of the last body sample placed
extern double gSteerX, gSteerY;    // toward the touch: unit vector, then its arc cosine and sine
extern double gSnakeScore;

// The items: a countdown to the next placement, the frames left to live,
// the place.
extern double gGrowTimer, gGrowLife, gGrowX, gGrowY;
extern double gSlowTimer, gSlowLife, gSlowX, gSlowY;
extern double gShrinkTimer, gShrinkLife, gShrinkX, gShrinkY;

// The backdrop: frame counter of the line drawing (0..6) and the number of
// colour channels.
extern double gLineFrame;
extern double gLineColourCount;

// Input, turning, moving and the head history. A press held over from the
// menu steers nothing until it is let go (game/held_presses.h).
void SteerSnake();
// 1.0 when the head is out of the field or within 11 pixels of a body
// sample, else 0.0.
double SnakeHitTest();

// Items and backdrop (snake_items.cpp).
// The drifting points, spins, colour channels, line counter and item timers
// at the start of a game.
void SetUpSnakeItems();
void UpdateSnakeBackdrop();
void MoveLinePoints();
void CycleLineColours();
void AnimateSpins();
void UpdateGrowItem();
void UpdateSlowItem();
void UpdateShrinkItem();
