// The games' state: its reset (beside the shared globals in game_state.cpp),
// and the resets beside each game's globals that it calls.
#pragma once

// Every game global as at start: numbers 0 (the backdrop's constants 5 and
// 2), the arrays never dimensioned, the menu's first cell selected.
void ResetGameState();

void ResetChainState();        // chain.cpp
void ResetHeldPressesState();  // held_presses.cpp
void ResetMenuState();         // menu.cpp
void ResetPuzzleState();       // puzzle.cpp
void ResetSnakeItemsState();   // snake_items.cpp
void ResetSnakeState();        // snake.cpp
