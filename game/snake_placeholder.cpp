// Stands in for the game until it is built; the file goes when it lands.
#include <cstdio>

#include "game/games.h"

void PlaySnake() { std::puts("PlaySnake: not built yet"); }
