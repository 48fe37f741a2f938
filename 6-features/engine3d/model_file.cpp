/*
 * Encodes a mesh into the binary model form and writes it to disk. ByteWriter appends
 * little-endian fields to a byte vector. EncodeModelFile emits in order the header, the colour
 * table, u and v pairs, then per frame its vertex count, offset, scale and five bytes per packed
 * vertex. Tangent and bitangent indices are not stored. WriteModelFile builds the whole encoding
 * first and then hands the bytes to ReplaceFileContents.
 */
#include "engine3d/model_file.h"

#include <cstdio>
#include <cstring>

#include "files/le_bytes.h"
#include "files/replace_file.h"

namespace {

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    void U8(uint8_t value) { out_.push_back(value); }
    void U32(uint32_t value) {
        uint8_t bytes[4];
        lebytes::Store32(bytes, value);
        // Byte by byte: a range insert into a growing vector makes g++ 12
        // at -O3 see a write past a block it has not yet grown.
        for (const uint8_t b : bytes) out_.push_back(b);
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void F32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        U32(bits);
    }
    void F64(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // The low word goes first, matching ByteReader::F64.
        U32(static_cast<uint32_t>(bits));
        U32(static_cast<uint32_t>(bits >> 32));
    }

private:
    std::vector<uint8_t>& out_;
};

}  // namespace

std::vector<uint8_t> EncodeModelFile(const MeshObject& mesh) {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.U32(kModelMagic);
    out.F64(kModelVersion);
    out.I32(mesh.frames.count);
    out.I32(mesh.colours.count);
    // The texture-coordinate count comes from texU alone.
    out.I32(mesh.texU.count);
    for (uint32_t code : mesh.colours) out.U32(code);
    for (int32_t j = 0; j < mesh.texU.count; ++j) {
        out.F32(mesh.texU[j]);
        // texV is kept beside texU; a shorter one writes 0 rather than read past it.
        out.F32(j < mesh.texV.count ? mesh.texV[j] : 0.0f);
    }
    for (const MeshFrame& frame : mesh.frames) {
        // The count written includes the group markers among the packed vertices.
        out.I32(frame.packed.count);
        for (float value : frame.offset) out.F32(value);
        for (float value : frame.scale) out.F32(value);
        for (const PackedVertex& vertex : frame.packed) {
            out.U8(vertex.qx);
            out.U8(vertex.qy);
            out.U8(vertex.qz);
            out.U8(vertex.normalIndex);
            out.U8(vertex.colourIndex);
        }
    }
    return bytes;
}

int32_t WriteModelFile(const MeshObject& mesh, const char* fileName) {
    const std::vector<uint8_t> bytes = EncodeModelFile(mesh);
    const bool written = ReplaceFileContents(fileName, [&bytes](std::FILE* file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
    // 1 only when every byte was written by the callback and the replacement succeeded.
    return written ? 1 : 0;
}
