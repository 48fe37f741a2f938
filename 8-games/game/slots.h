// The sprite and font slots the games share, in one table: each slot's
// number, the file that fills it and what it shows. Game code names a slot
// by its constant here, never by its number; the menu, the puzzle and the
// chain game load their groups of the table with LoadSlots.
#pragma once

#include <cstdint>

// Fonts. Font 0 is the one start-up loads; the puzzle and the chain game
// each load their own into kGameFont when they start.
inline constexpr double kDefaultFont = 0.0;
inline constexpr double kGameFont = 1.0;
inline constexpr double kSnakeFont = 4.0;

// Sprites.
inline constexpr double kCursorSprite = 0.0;          // chain: the aim
inline constexpr double kBallSpriteFirst = 1.0;       // chain: seven balls, 1..7
inline constexpr double kBallSpriteCount = 7.0;
inline constexpr double kExplosionSpriteFirst = 8.0;  // chain: six explosions, 8..13
inline constexpr double kExplosionSpriteCount = 6.0;
inline constexpr double kTileSpriteFirst = 100.0;     // puzzle: its tiles, grabbed from the picture
inline constexpr double kMenuFrameSprite = 300.0;
inline constexpr double kPuzzlePictureSprite = 301.0;
inline constexpr double kChainPictureSprite = 302.0;
inline constexpr double kSnakePictureSprite = 303.0;
inline constexpr double kSpinSpriteFirst = 500.0;     // snake: the grow item's four spin frames, 500..503
inline constexpr double kSnakeSprite = 503.0;         // snake: the head and every body segment
inline constexpr double kSlowSprite = 504.0;
inline constexpr double kShrinkSprite = 505.0;
inline constexpr double kScoreBoxSprite = 600.0;
inline constexpr double kTimeBoxSprite = 601.0;

enum class SlotKind : uint8_t { kSprite, kFont };
// Who loads a slot: the menu for every game (kShared) and for itself, the
// puzzle and the chain game when they start.
enum class SlotGroup : uint8_t { kShared, kMenu, kPuzzle, kChain };

struct SlotFile {
    SlotGroup group;
    SlotKind kind;
    double slot;
    const char* file;
    const char* what;
};

// In the order each group loads them.
inline constexpr SlotFile kSlotFiles[] = {
    {SlotGroup::kShared, SlotKind::kFont, kSnakeFont, "snsmalfont.png", "the snake game's score"},
    {SlotGroup::kShared, SlotKind::kSprite, kScoreBoxSprite, "box.png", "the box under the snake game's score"},
    {SlotGroup::kShared, SlotKind::kSprite, kTimeBoxSprite, "box2.png", "the box under the puzzle's time"},
    {SlotGroup::kShared, SlotKind::kSprite, kSpinSpriteFirst, "r1.bmp", "grow item, spin frame 1"},
    {SlotGroup::kShared, SlotKind::kSprite, kSpinSpriteFirst + 1.0, "r2.bmp", "grow item, spin frame 2"},
    {SlotGroup::kShared, SlotKind::kSprite, kSpinSpriteFirst + 2.0, "r3.bmp", "grow item, spin frame 3"},
    {SlotGroup::kShared, SlotKind::kSprite, kSnakeSprite, "r4.bmp", "grow item, spin frame 4; the snake"},
    {SlotGroup::kShared, SlotKind::kSprite, kSlowSprite, "S.bmp", "the item that slows the snake"},
    {SlotGroup::kShared, SlotKind::kSprite, kShrinkSprite, "H.bmp", "the item that shrinks the snake"},
    {SlotGroup::kMenu, SlotKind::kSprite, kMenuFrameSprite, "prsel.png", "the menu's selection frame"},
    {SlotGroup::kMenu, SlotKind::kSprite, kPuzzlePictureSprite, "slpic.png", "the puzzle's menu picture"},
    {SlotGroup::kMenu, SlotKind::kSprite, kChainPictureSprite, "bgpic.png", "the chain game's menu picture"},
    {SlotGroup::kMenu, SlotKind::kSprite, kSnakePictureSprite, "snpic.png", "the snake game's menu picture"},
    {SlotGroup::kPuzzle, SlotKind::kFont, kGameFont, "ssmalfont.png", "the puzzle's clock and time"},
    {SlotGroup::kChain, SlotKind::kFont, kGameFont, "gsmalfont.png", "the chain game's screens and counter"},
    {SlotGroup::kChain, SlotKind::kSprite, kCursorSprite, "cross.bmp", "the chain game's aim"},
    {SlotGroup::kChain, SlotKind::kSprite, kBallSpriteFirst, "s1.bmp", "ball 1"},
    {SlotGroup::kChain, SlotKind::kSprite, kBallSpriteFirst + 1.0, "s2.bmp", "ball 2"},
    {SlotGroup::kChain, SlotKind::kSprite, kBallSpriteFirst + 2.0, "s3.bmp", "ball 3"},
    {SlotGroup::kChain, SlotKind::kSprite, kBallSpriteFirst + 3.0, "s4.bmp", "ball 4"},
    {SlotGroup::kChain, SlotKind::kSprite, kBallSpriteFirst + 4.0, "s5.bmp", "ball 5"},
    {SlotGroup::kChain, SlotKind::kSprite, kBallSpriteFirst + 5.0, "s6.bmp", "ball 6"},
    {SlotGroup::kChain, SlotKind::kSprite, kBallSpriteFirst + 6.0, "s7.bmp", "ball 7"},
    {SlotGroup::kChain, SlotKind::kSprite, kExplosionSpriteFirst, "e1.bmp", "explosion 1"},
    {SlotGroup::kChain, SlotKind::kSprite, kExplosionSpriteFirst + 1.0, "e2.bmp", "explosion 2"},
    {SlotGroup::kChain, SlotKind::kSprite, kExplosionSpriteFirst + 2.0, "e3.bmp", "explosion 3"},
    {SlotGroup::kChain, SlotKind::kSprite, kExplosionSpriteFirst + 3.0, "e4.bmp", "explosion 4"},
    {SlotGroup::kChain, SlotKind::kSprite, kExplosionSpriteFirst + 4.0, "e5.bmp", "explosion 5"},
    {SlotGroup::kChain, SlotKind::kSprite, kExplosionSpriteFirst + 5.0, "e6.bmp", "explosion 6"},
};

// Loads every slot of the group, in table order: sprites with LOADSPRITE,
// fonts with CmdLoadFont (so the last font loaded becomes current).
void LoadSlots(SlotGroup group);
