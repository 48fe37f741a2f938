// The 3D engine's context: one instance, made by engine start-up and kept
// until the process ends.
#pragma once

#include <cstdint>

class OpenGLRainbows;

class Rainbows3D {
public:
    // Object slots start empty; transform-stack depth and frame flag 0. The
    // screen is kept for binding sprites as textures.
    explicit Rainbows3D(OpenGLRainbows* screen);
    virtual ~Rainbows3D();

    // Stores the flag when it differs from the one held.
    void SetFrameFlag(uint8_t flag);

    OpenGLRainbows* screen = nullptr;
    int32_t stackDepth = 0;
    uint8_t frameFlag = 0;
};

// Null before start-up.
extern Rainbows3D* gContext3D;

// Texture selection handed to the texture binder of the 3D drawing commands;
// the third value is the texture parameter.
extern int32_t gTextureSelection3D[3];

// Third value of gTextureSelection3D := value truncated to an integer.
void CmdSetTextureParam(double value);
