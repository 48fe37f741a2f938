/*
 * Defines the 3D context pointer and texture selection, the context's constructor and destructor,
 * its frame-flag setter and the texture parameter command.
 */
#include "engine3d/context3d.h"

#include "runtime/int_math.h"

Rainbows3D* gContext3D = nullptr;
int32_t gTextureSelection3D[3] = {0, 0, 0};

Rainbows3D::Rainbows3D(OpenGLRainbows* screen) : screen(screen) {}

Rainbows3D::~Rainbows3D() = default;

void Rainbows3D::SetFrameFlag(uint8_t flag) {
    if (frameFlag != flag) frameFlag = flag;
}

void CmdSetTextureParam(double value) { gTextureSelection3D[2] = intmath::ToInt32(value); }
