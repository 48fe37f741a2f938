// The chain-reaction game: balls drift and bounce; the player sets off one
// explosion, and every ball an explosion reaches explodes in turn. Level n
// (1 to 12) has 5 x n balls and a target of balls to catch; the game goes
// on while the target is reached.
#pragma once

// The level index each game starts at, 0 (level 1) unless the start
// settings chose another (game/program_start.h).
extern double gChainFirstLevel;
extern double gLevel;               // level index 0..11
extern double gBallCount;           // 5 x (gLevel + 1)
extern double gLevelTarget;         // balls to catch in the level
extern double gExplosionCount;      // explosions so far, the player's own included
extern double gFirstLiveExplosion;  // oldest explosion that may still be active
extern double gChainScore;          // balls caught over the game's levels

// Plays the level set up in the globals until its last explosion has been
// quiet for 60 frames.
void PlayChainLevel();
// Starts an explosion at (x, y) in the next free record, unless every
// record is used.
void SetOffExplosion(double x, double y);
// Draws the live explosions and lets each set off the live balls it
// reaches; explosions set off here are drawn and tested in the same frame.
void DrawExplosionsAndCatch();
// Moves every ball by its velocity, turning back at the bounds.
void MoveBalls();
// Ages the live explosions; those past 210 frames end.
void AgeExplosions();
