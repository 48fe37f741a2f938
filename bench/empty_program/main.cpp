// The yardstick of the start-up benchmark: a program that does nothing,
// linked with the same libraries as the game, so that its run from exec to
// exit is what loading those libraries costs by itself.
int main() { return 0; }
