// Reading model files: the binary form straight into packed frames, the
// text form through a TextModel into source records that are then packed.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine3d/model_file.h"
#include "engine3d/normal_table.h"
#include "files/le_bytes.h"
#include "files/name_resolution.h"
#include "runtime/int_math.h"

namespace {

// Source records a text model may turn into (frames x corners): beyond this
// a small file could ask for gigabytes.
constexpr int64_t kTextRecordLimit = int64_t{1} << 21;

// A frame header is a count (4) plus three offsets (12) plus three scales (12).
constexpr size_t kFrameHeaderSize = 28;
constexpr size_t kPackedVertexSize = 5;

class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    size_t Left() const { return size_ - at_; }
    bool U8(uint8_t& value) {
        if (Left() < 1) return false;
        value = bytes_[at_++];
        return true;
    }
    bool U32(uint32_t& value) {
        if (Left() < 4) return false;
        value = lebytes::Load32(bytes_ + at_);
        at_ += 4;
        return true;
    }
    bool F32(float& value) {
        uint32_t bits;
        if (!U32(bits)) return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    bool F64(double& value) {
        uint32_t low, high;
        // Checking all 8 bytes up front means both U32 calls below succeed.
        if (Left() < 8) return false;
        U32(low);
        U32(high);
        const uint64_t bits = (uint64_t{high} << 32) | low;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    // A count: 0 when its bytes are missing, and a negative one holds no
    // entries.
    int32_t Count() {
        uint32_t raw = 0;
        // When the bytes are missing, raw stays 0.
        U32(raw);
        const auto value = static_cast<int32_t>(raw);
        return value < 0 ? 0 : value;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

enum class ReadResult { kOk, kWrongVersion, kReadError, kMallocError };

// Entries of entrySize bytes that the bytes left can hold.
bool Fits(int32_t count, size_t entrySize, const ByteReader& in) {
    // The product is taken in 64 bits so a huge count cannot wrap. Count never returns a negative
    // value.
    return static_cast<uint64_t>(count) * entrySize <= in.Left();
}

ReadResult ReadBinary(MeshObject& mesh, ByteReader& in) {
    double version = 0.0;
    // An exact comparison works because the writer stores the very bits of kModelVersion.
    if (!in.F64(version) || version != kModelVersion) return ReadResult::kWrongVersion;
    const int32_t frameCount = in.Count();
    const int32_t colourCount = in.Count();
    const int32_t texCoordCount = in.Count();
    // Each count is checked against the bytes left before reserving, so a short file cannot force
    // a large allocation.
    if (!Fits(colourCount, 4, in)) return ReadResult::kReadError;
    mesh.colours.SetGrowth(1, 1);
    mesh.colours.Reserve(colourCount);
    for (int32_t i = 0; i < colourCount; ++i) {
        uint32_t code = 0;
        // This cannot run short after the Fits check.
        in.U32(code);
        mesh.colours.Append(code);
    }
    if (!Fits(texCoordCount, 8, in)) return ReadResult::kReadError;
    mesh.texU.SetGrowth(1, 1);
    mesh.texV.SetGrowth(1, 1);
    mesh.texU.Reserve(texCoordCount);
    mesh.texV.Reserve(texCoordCount);
    for (int32_t i = 0; i < texCoordCount; ++i) {
        float u = 0, v = 0;
        in.F32(u);
        in.F32(v);
        mesh.texU.Append(u);
        mesh.texV.Append(v);
    }
    // Fits covers only the frame headers. If earlier frames use up the bytes, a later header reads
    // count 0 and keeps the default offset and scale.
    if (!Fits(frameCount, kFrameHeaderSize, in)) return ReadResult::kReadError;
    mesh.frames.SetGrowth(1, 1);
    mesh.frames.Reserve(frameCount);
    for (int32_t f = 0; f < frameCount; ++f) {
        const int32_t vertexCount = in.Count();
        // The frame joins the mesh before its vertices are read. On failure ReadModelBytes clears
        // the mesh.
        MeshFrame& frame = mesh.frames[mesh.frames.count++];
        for (float& value : frame.offset) in.F32(value);
        for (float& value : frame.scale) in.F32(value);
        if (!Fits(vertexCount, kPackedVertexSize, in)) return ReadResult::kReadError;
        frame.packed.SetGrowth(1, 1);
        frame.packed.Reserve(vertexCount);
        for (int32_t k = 0; k < vertexCount; ++k) {
            PackedVertex p;
            in.U8(p.qx);
            in.U8(p.qy);
            in.U8(p.qz);
            in.U8(p.normalIndex);
            in.U8(p.colourIndex);
            // Indices are checked as they are read, so Expand and PackedColour only see in-range
            // indices from a binary file.
            if (p.normalIndex >= kNormalTableSize || p.colourIndex >= colourCount) return ReadResult::kReadError;
            frame.packed.Append(p);
        }
    }
    // The stored normal indices are final, so ComputeNormals leaves them alone.
    mesh.hasNormals = 1;
    return ReadResult::kOk;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past a comment whose '#' lies just before `from`: to after the next LF
// within 512 bytes, to the end when the file ends first, else (a long
// line) after those 512 bytes, the rest of the line being read as tokens.
size_t SkipComment(const uint8_t* text, size_t size, size_t from) {
    // Example: for "# note\n5", skipping starts after '#' and ends just past the LF, at '5'.
    const size_t limit = from + 512;
    for (size_t i = from; i < size && i < limit; ++i) {
        if (text[i] == '\n') return i + 1;
    }
    return size < limit ? size : limit;
}

// The next token as [start, start + length); false at the end.
bool NextToken(const uint8_t* text, size_t size, size_t* at, size_t* start, size_t* length) {
    size_t i = *at;
    for (;;) {
        while (i < size && IsBlank(text[i])) ++i;
        if (i >= size) {
            *at = size;
            return false;
        }
        // Comments may follow each other or blank space, so the loop repeats until a real token or
        // the end.
        if (text[i] != '#') break;
        i = SkipComment(text, size, i + 1);
    }
    *start = i;
    while (i < size && !IsBlank(text[i]) && text[i] != '#') ++i;
    *length = i - *start;
    // The character that ended the token is consumed; if it was '#', the rest of its comment is
    // consumed too.
    if (i < size) i = text[i] == '#' ? SkipComment(text, size, i + 1) : i + 1;
    *at = i;
    return true;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The longest leading decimal number of the token (sign, digits, fraction,
// exponent), 0 when there is none.
float LeadingNumber(const uint8_t* token, size_t length) {
    size_t i = 0;
    // Examples: "1.5e3kg" gives 1500, "-.5" gives -0.5, "3e" gives 3 (the exponent has no digits),
    // and "e5" gives 0.
    if (i < length && (token[i] == '+' || token[i] == '-')) ++i;
    size_t digits = 0;
    while (i < length && IsDigit(token[i])) ++i, ++digits;
    if (i < length && token[i] == '.') {
        ++i;
        while (i < length && IsDigit(token[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    if (i < length && (token[i] == 'e' || token[i] == 'E')) {
        size_t j = i + 1;
        if (j < length && (token[j] == '+' || token[j] == '-')) ++j;
        if (j < length && IsDigit(token[j])) {
            while (j < length && IsDigit(token[j])) ++j;
            i = j;
        }
    }
    // Callers pass tokens of at most kModelTokenLimit characters, which this buffer fits with its
    // terminator.
    char buffer[kModelTokenLimit + 1];
    std::memcpy(buffer, token, i);
    buffer[i] = '\0';
    // strtod sees only the scanned prefix, so it cannot read further than the scan above.
    const double value = std::strtod(buffer, nullptr);
    // Values beyond float range are clamped rather than becoming infinity.
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

class TokenReader {
public:
    TokenReader(const uint8_t* text, size_t size) : text_(text), size_(size) {}

    float Number() { return ReadModelToken(text_, size_, &at_, &tooLong_); }
    // A count of entries needing at least one byte each; false when the bytes
    // left cannot hold them (a negative count holds none).
    bool Count(int32_t& count) {
        const int32_t value = intmath::ToInt32(Number());
        count = value < 0 ? 0 : value;
        // Each entry needs at least one byte, so a count above the bytes left fails. Any earlier
        // over-long token also fails every count.
        return !tooLong_ && static_cast<size_t>(count) <= size_ - at_;
    }
    bool Tag(const char* tag) {
        size_t start = 0, length = 0;
        if (!NextToken(text_, size_, &at_, &start, &length)) return false;
        // The whole token must equal the tag; a longer token that starts with it fails.
        return length == std::strlen(tag) && std::memcmp(text_ + start, tag, length) == 0;
    }
    bool TooLong() const { return tooLong_; }

private:
    const uint8_t* text_;
    size_t size_;
    size_t at_ = 0;
    bool tooLong_ = false;
};

// Only the low 8 bits survive, so an integer 300 keeps 44.
int32_t LowByte(float value) { return intmath::ToInt32(value) & 255; }

}  // namespace

float ReadModelToken(const uint8_t* text, size_t size, size_t* at, bool* tooLong) {
    size_t start = 0, length = 0;
    // At the end of the text every read gives 0, so counts after a truncation read as empty
    // tables.
    if (!NextToken(text, size, at, &start, &length)) return 0.0f;
    if (length > static_cast<size_t>(kModelTokenLimit)) {
        *tooLong = true;
        return 0.0f;
    }
    return LeadingNumber(text + start, length);
}

int32_t ReadModelText(TextModel& model, const uint8_t* bytes, size_t size) {
    // The tables are freed first, so a failed read leaves no mix of old and new entries.
    model.polygons.Release();
    model.texCoords.Release();
    model.frames.Release();
    TokenReader in(bytes, size);
    if (!in.Tag("ZZMA")) return 0;
    const float version = in.Number();
    // Any version up to 1.1 is accepted; only 1.1 and above read normals per vertex.
    if (version > 1.1f) return 0;
    const bool withNormals = version >= 1.1f;
    int32_t count = 0;
    if (!in.Count(count)) return 0;
    model.texCoords.ReserveExactly(count);
    for (int32_t i = 0; i < count; ++i) {
        TextModelTexCoord t;
        t.u = in.Number();
        t.v = in.Number();
        model.texCoords.Append(t);
    }
    if (!in.Count(count)) return 0;
    model.polygons.ReserveExactly(count);
    // The count is set at once and the polygons are filled in place; an early return leaves the
    // rest default.
    model.polygons.count = count;
    for (TextModelPolygon& polygon : model.polygons) {
        polygon.red = LowByte(in.Number());
        polygon.green = LowByte(in.Number());
        polygon.blue = LowByte(in.Number());
        int32_t corners = 0;
        if (!in.Count(corners)) return 0;
        polygon.vertexIndices.ReserveExactly(corners);
        polygon.texCoordIndices.ReserveExactly(corners);
        for (int32_t c = 0; c < corners; ++c) {
            // Both index lists grow together, so they always have the same length.
            polygon.vertexIndices.Append(intmath::ToInt32(in.Number()));
            polygon.texCoordIndices.Append(intmath::ToInt32(in.Number()));
        }
    }
    if (!in.Count(count)) return 0;
    model.frames.ReserveExactly(count);
    model.frames.count = count;
    for (TextModelFrame& frame : model.frames) {
        int32_t vertices = 0;
        if (!in.Count(vertices)) return 0;
        frame.vertices.ReserveExactly(vertices);
        for (int32_t k = 0; k < vertices; ++k) {
            TextModelVertex v;
            v.x = in.Number();
            v.y = in.Number();
            v.z = in.Number();
            if (withNormals) {
                v.nx = in.Number();
                v.ny = in.Number();
                v.nz = in.Number();
            }
            frame.vertices.Append(v);
        }
    }
    // A long token reads as 0 without stopping the parse, so the model is refused only here.
    return in.TooLong() ? 0 : 1;
}

bool TextModel::BuildMesh(MeshObject& mesh) const {
    mesh.Clear(1);
    int64_t records = 0;
    // Each polygon gives one fan marker plus one record per corner, the same in every frame.
    // Example: two triangles give 8 records, and 1000 frames give 8000.
    for (const TextModelPolygon& polygon : polygons) records += 1 + polygon.vertexIndices.count;
    if (records * frames.count > kTextRecordLimit) return false;
    mesh.frames.ReserveExactly(frames.count);
    for (const TextModelFrame& textFrame : frames) {
        // Built in place: a frame near the record limit is not held twice.
        MeshFrame& built = mesh.frames[mesh.frames.count++];
        // The limit check above keeps records within int32 whenever this loop runs.
        built.source.ReserveExactly(static_cast<int32_t>(records));
        for (const TextModelPolygon& polygon : polygons) {
            MeshVertex marker;
            marker.colourCode = kGroupFan;
            // Markers are given white; PackFrames later skips their geometry by the code.
            marker.red = marker.green = marker.blue = 1.0f;
            built.source.Append(marker);
            // The code takes the 0x00BBGGRR layout, so red 255, green 0, blue 0 gives 0x000000FF.
            const uint32_t code = static_cast<uint32_t>(polygon.red & 255) |
                                  static_cast<uint32_t>(polygon.green & 255) << 8 |
                                  static_cast<uint32_t>(polygon.blue & 255) << 16;
            const ColourRgb rgb = ColourCodeToRgb(code);
            for (int32_t c = 0; c < polygon.vertexIndices.count; ++c) {
                const int32_t vi = polygon.vertexIndices[c];
                const int32_t ti = polygon.texCoordIndices[c];
                // The vertex index is checked against the current frame, since frames may hold
                // different vertex counts.
                if (vi < 0 || vi >= textFrame.vertices.count) {
                    mesh.Clear(1);
                    return false;
                }
                if (texCoords.count > 0 && (ti < 0 || ti >= texCoords.count)) {
                    mesh.Clear(1);
                    return false;
                }
                const TextModelVertex& tv = textFrame.vertices[vi];
                MeshVertex v;
                v.x = tv.x;
                v.y = tv.y;
                v.z = tv.z;
                v.nx = tv.nx;
                v.ny = tv.ny;
                v.nz = tv.nz;
                if (texCoords.count > 0) {
                    v.u = texCoords[ti].u;
                    v.v = texCoords[ti].v;
                }
                v.colourCode = code;
                v.red = rgb.red;
                v.green = rgb.green;
                v.blue = rgb.blue;
                built.source.Append(v);
            }
        }
    }
    return true;
}

int32_t ReadModelBytes(MeshObject& mesh, const uint8_t* bytes, size_t size, const char* name) {
    mesh.Clear(1);
    ReadResult result = ReadResult::kReadError;
    try {
        // Four leading bytes equal to the magic select the binary form; anything else is parsed as
        // text.
        if (size >= 4 && lebytes::Load32(bytes) == kModelMagic) {
            ByteReader in(bytes + 4, size - 4);
            result = ReadBinary(mesh, in);
        } else {
            TextModel model;
            if (ReadModelText(model, bytes, size) == 1 && model.BuildMesh(mesh)) {
                // Text models come in as source records and must be packed before compiling. Their
                // hasNormals stays 0, so normals can still be computed.
                mesh.PackFrames();
                result = ReadResult::kOk;
            }
        }
    } catch (const std::bad_alloc&) {
        result = ReadResult::kMallocError;
    }
    if (result == ReadResult::kOk) return 1;
    if (result == ReadResult::kWrongVersion) std::printf("Wrong .zzm version.\n");
    // A wrong version prints its own line and then "# read error".
    std::printf(result == ReadResult::kMallocError ? "# malloc error\n" : "# read error\n");
    std::printf("%s\n", name);
    mesh.Clear(1);
    return 0;
}

int32_t ReadModelFile(MeshObject& mesh, const char* fileName) {
    mesh.Clear(1);
    char resolved[kNameBufferSize];
    // Name resolution may fail, and then nothing is printed.
    if (fileName == nullptr || GetNoCaseName4Input(fileName, resolved) == 0) return 0;
    std::FILE* file = OpenRegularFile(resolved);
    if (file == nullptr) return 0;
    // The whole file is read first: a model may be an archive member that the
    // next name resolution deletes.
    std::vector<uint8_t> bytes;
    ReadResult result = ReadResult::kOk;
    try {
        // A 64 KiB stack chunk bounds each read; the vector grows chunk by chunk.
        uint8_t chunk[65536];
        for (;;) {
            const size_t got = std::fread(chunk, 1, sizeof chunk, file);
            if (got == 0) break;
            // The limit is checked before appending, so a file over kModelFileLimit is refused
            // without being held whole.
            if (bytes.size() + got > kModelFileLimit) {
                result = ReadResult::kReadError;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        result = ReadResult::kMallocError;
    }
    // The file is closed before parsing, on success and on failure.
    std::fclose(file);
    if (result != ReadResult::kOk) {
        std::printf(result == ReadResult::kMallocError ? "# malloc error\n%s\n" : "# read error\n%s\n", fileName);
        return 0;
    }
    return ReadModelBytes(mesh, bytes.data(), bytes.size(), fileName);
}
