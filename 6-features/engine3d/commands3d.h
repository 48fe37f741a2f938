// The 3D commands that compiled game code calls. Numbers arrive as the
// runtime's doubles: object, frame and sprite numbers and modes are
// truncated, coordinates rounded to float, colours taken as unsigned
// 0x00BBGGRR values. Object numbers outside 0..4095 are ignored by every
// command, as is everything while the 3D context does not exist (the rule
// of app/engine_startup.h).
#pragma once

#include "runtime/dyn_string.h"

// Resolves the name through the data archive (which may extract it) and
// loads the model or scene list into slot n; a name that resolves nowhere
// leaves the slot as it was.
void CmdLoadObject(const DynString& name, double n);

class NumArray;

// Set-up and state.
// The projection, then no culling and no texture (the texture parameter
// kept).
void CmdSetPerspective(double nearValue, double farValue, double fovDegrees);
void CmdSetCamera(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ);
void CmdSetCameraUp(double x, double y, double z);
// 0 no culling, above 0 back faces culled, below 0 (or NaN) front faces.
void CmdSetCullMode(double mode);
// Back to whole-display 2D drawing.
void CmdEnd3D();
void CmdClearDepthBuffer();
// Selects and binds sprite `texture` (below 0: none); the second sprite is
// kept but has no effect. Sprite numbers beyond the sprite slots are ignored.
void CmdSetTexture(double texture, double secondTexture);
// Normal mode of objects built later: mode modulo 3, sign kept (negative
// acts as 0).
void CmdSetNormalMode(double mode);
void CmdSetValuePair3D(double a, double b);
void CmdSetOptionFlag3D(double value);

// Transform stack.
void CmdPushTransform();
void CmdPopTransform();
void CmdSetMovement(double x, double y, double z);
void CmdSetScale(double x, double y, double z);
void CmdAddRotation(double angle, double x, double y, double z);
// Appends the 16 elements (column-major) of a one-dimensional array of
// exactly 16 elements; any other shape changes nothing.
void CmdMultMatrix(NumArray& array);

// Objects.
void CmdSaveObject(const DynString& name, double n);
void CmdBeginObject(double n);
void CmdAddVertex(double x, double y, double z, double u, double v, double colour);
void CmdNewGroup();
void CmdEndObject();
// Binds the texture selection and draws object n at animation frame `frame`;
// the last three values have no effect.
void CmdDrawObject(double n, double frame, double unusedInt, double unusedFloat, double unusedTruth);
void CmdDrawObjectFrame(double n, double frame);

// Services that draw or compute nothing on this platform; their lasting
// effects are kept.
// The outputs keep their values.
void CmdWorldToScreen(double x, double y, double z, double& outX, double& outY, double& outZ);
void CmdScreenToWorld(double x, double y, double z, double& outX, double& outY, double& outZ);
// Leaves the cull mode of the last cull command in force.
void CmdDrawSprite3D(double sprite, double x, double y, double z, double w);
void CmdPrintText3D(const DynString& text, double x, double y, double z, double w);
// Width and size are clamped to 1..512.
void CmdDrawLine3D(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour);
void CmdDrawDot3D(double x, double y, double z, double size, double colour);
void CmdSetIndexedColour3D(double index, double colour);
void CmdSetIndexedColourVectors3D(double index, double colour, double a, double b, double c, double d, double e,
                                  double f, double g);
void CmdSetVector3D(double x, double y, double z);
void CmdSetColourAndRange3D(double colour, double value, double a, double b);
// Hands the elements x 255 as bytes to the context; an empty or undimensioned
// array ends the program with error 9.
void CmdSetByteTable3D(NumArray& array);
void CmdReserved3DA();
double CmdReserved3DB(double value, const DynString& a, const DynString& b);
void CmdReserved3DC(const DynString& text);
