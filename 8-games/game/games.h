// The three games the menu starts. Each runs one whole game (its title,
// play and result screens) and returns to the menu.
#pragma once

void PlayPuzzle();  // sliding-tile puzzle
void PlayChain();   // chain-reaction game
void PlaySnake();   // steering snake game
