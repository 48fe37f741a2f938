// Model files ("zzm"). The engine writes the binary form: a header (magic
// 17 B3 C6 00, the double 1.02, frame, colour and texture-coordinate counts),
// the colour table, the texture coordinates (u, v as stored), then per frame
// its packed-vertex count, offset, scale and five bytes per packed vertex
// (qx, qy, qz, normal index, colour index). Everything little-endian.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/mesh.h"

constexpr uint32_t kModelMagic = 0x00C6B317u;
constexpr double kModelVersion = 1.02;

// The binary form of mesh, byte for byte.
std::vector<uint8_t> EncodeModelFile(const MeshObject& mesh);

// Writes the binary form of mesh under fileName: into a fresh file renamed
// over the target (or the existing file whose name differs only in letter
// case), so a failed write leaves the old file. 1 when written, else 0 with
// "can't write to file: %s\n".
int32_t WriteModelFile(const MeshObject& mesh, const char* fileName);
