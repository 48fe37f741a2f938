// Model files ("zzm"), in two forms told apart by their first four bytes.
// The engine reads both and writes the binary form: a header (magic
// 17 B3 C6 00, the double 1.02, frame, colour and texture-coordinate counts),
// the colour table, the texture coordinates (u, v as stored), then per frame
// its packed-vertex count, offset, scale and five bytes per packed vertex
// (qx, qy, qz, normal index, colour index). Everything little-endian.
//
// The text form is whitespace-separated numbers ('#' starts a comment to the
// end of the line): "ZZMA", the version (up to 1.1; 1.1 adds vertex
// normals), the texture coordinates (count, then u v pairs), the polygons
// (count, then per polygon red green blue, the corner count and per corner
// a vertex index and a texture-coordinate index), the frames (count, then
// per frame a vertex count and x y z [nx ny nz] per vertex). A file that
// ends early reads zeros for what is missing. Every polygon becomes a fan.
//
// Files come from outside, so the readers check what they are told: a
// count the rest of the file cannot hold, an index outside its table (a
// colour or normal index of a packed vertex, a vertex or texture-coordinate
// index of a polygon) or a token over 1,023 characters fails the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine3d/mesh.h"

constexpr uint32_t kModelMagic = 0x00C6B317u;
constexpr double kModelVersion = 1.02;

// Models larger than this are refused.
constexpr size_t kModelFileLimit = 64u << 20;
constexpr int32_t kModelTokenLimit = 1023;

// A text model as read, before it becomes a mesh.
struct TextModelPolygon {
    int32_t red = 0, green = 0, blue = 0;
    GrowArray<int32_t> vertexIndices;
    GrowArray<int32_t> texCoordIndices;
};
struct TextModelVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
};
struct TextModelFrame {
    GrowArray<TextModelVertex> vertices;
};
struct TextModelTexCoord {
    float u = 0, v = 0;
};
struct TextModel {
    GrowArray<TextModelPolygon> polygons;
    GrowArray<TextModelTexCoord> texCoords;
    GrowArray<TextModelFrame> frames;

    // Every polygon of every frame as a fan marker and its corners, as
    // source records of mesh (cleared first). False, and the mesh empty, when
    // a corner names a vertex the frame lacks or a texture coordinate the
    // table lacks (an empty table gives every corner u = v = 0).
    bool BuildMesh(MeshObject& mesh) const;
};

// The value of the next token of text[*at .. size), skipping white space and
// comments, and moves *at past it: the longest leading decimal number of the
// token (0 when none; overflow gives the largest float of that sign), 0 at
// the end. *tooLong is set when the token exceeds kModelTokenLimit.
float ReadModelToken(const uint8_t* text, size_t size, size_t* at, bool* tooLong);

// Reads the text form held in bytes into model. 1 when read; 0 when the tag
// or version is wrong or the text breaks the rules above.
int32_t ReadModelText(TextModel& model, const uint8_t* bytes, size_t size);

// Reads a model held in memory into mesh: the binary form ready to compile
// (hasNormals 1), the text form packed. 1 when read; 0 with the mesh empty
// otherwise, after printing the reason ("Wrong .zzm version.", "# read
// error" or "# malloc error") and then `name`, each on a line.
int32_t ReadModelBytes(MeshObject& mesh, const uint8_t* bytes, size_t size, const char* name);

// Reads the model file `fileName` (found whatever its letter case) into
// mesh. 0 without a message when no such file opens.
int32_t ReadModelFile(MeshObject& mesh, const char* fileName);

// The binary form of mesh, byte for byte.
std::vector<uint8_t> EncodeModelFile(const MeshObject& mesh);

// Writes the binary form of mesh under fileName: into a fresh file renamed
// over the target (or the existing file whose name differs only in letter
// case), so a failed write leaves the old file. 1 when written, else 0 with
// "can't write to file: %s\n".
int32_t WriteModelFile(const MeshObject& mesh, const char* fileName);
