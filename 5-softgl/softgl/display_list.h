// Display lists and vertex submission. Callers hand GlDrawVertexArray an
// array of floats and a primitive kind; the vertices become 16.16 GlVertex
// records and triangle indices. While a list is being recorded (GlNewList ..
// GlEndList) the submission replaces that list's contents; otherwise it is
// drawn at once through the immediate list. DisplayList::Draw selects the
// render mode from the list's flags and the GL switches, installs the mode
// in the pipeline and the rasterizer and feeds the pipeline one triangle at
// a time.
#pragma once

#include <cstdint>

#include "raster/render_mode.h"
#include "runtime/grow_array.h"
#include "softgl/gl_vertex.h"

struct DisplayList {
    GrowArray<GlVertex> vertices;
    GrowArray<int32_t> indices;  // consecutive triples are triangles
    int32_t textureFlag = 0;         // the vertices carry texture coordinates
    int32_t colorFlag = 0;           // ... colours
    int32_t normalFlag = 0;          // ... normals
    // Every whole triple of `indices` names three different vertices of
    // `vertices`: found when the list is recorded, so that a draw need not
    // test each triangle again. Whoever writes the arrays otherwise clears it.
    bool triplesChecked = false;

    // The mode this list draws in: texture when flagged and a texture is
    // bound, colour when flagged, light when flagged and lighting is on,
    // depth when the depth test is on.
    RenderMode SelectRenderMode() const;
    // Draws every whole triple of indices; a triple naming a vertex the list
    // does not hold is skipped.
    void Draw();
};

// Receives every submission made while no list is being recorded.
extern DisplayList gImmediateList;

// Primitive kinds of GlDrawVertexArray.
inline constexpr int32_t kGlTriangles = 4;
inline constexpr int32_t kGlTriangleStrip = 5;
inline constexpr int32_t kGlTriangleFan = 6;

// Reserves n more (empty) lists and returns the number of the first; n <= 0
// reserves none and returns the current count.
int32_t GlGenLists(int32_t n);
// Empties list `number` and records into it. Numbers outside the table are
// ignored.
void GlNewList(int32_t number);
void GlEndList();
// Draws lists first .. first + count - 1 in order; numbers outside the table
// are skipped.
void GlCallLists(int32_t first, int32_t count);

// n vertices of floats at data, each laid out as: x, y; z if hasZ; nx, ny if
// hasNormal, then nz if hasNormal and hasZ; u, v (always present, kept only
// if hasTexture); r, g, b, a if useColor (a ignored), else four skipped
// floats if colorSlot, else none. Missing colours are 1.0. Triangles: kind
// 4 takes each whole triple, 6 fans around vertex 0, 5 is a strip; other
// kinds convert the vertices but make no triangles.
void GlDrawVertexArray(int32_t primitive, int32_t n, const float* data, int32_t hasZ, int32_t hasNormal,
                       int32_t hasTexture, int32_t useColor, int32_t colorSlot);
