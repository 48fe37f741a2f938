// The input follows a binary model header (magic and version): it is read,
// compiled and bounded; a model that reads is written again and must read
// back to the same bytes.
#include <cstdlib>
#include <vector>

#include "engine3d/model_file.h"
#include "files/le_bytes.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    std::vector<uint8_t> bytes = EncodeModelFile(MeshObjectX());
    bytes.resize(12);  // magic and version
    bytes.insert(bytes.end(), data, data + size);
    MeshObjectX mesh;
    if (ReadModelBytes(mesh, bytes.data(), bytes.size(), "fuzz") == 0) return 0;
    mesh.BuildDisplayLists();
    mesh.ComputeBounds();
    const std::vector<uint8_t> written = EncodeModelFile(mesh);
    MeshObjectX again;
    if (ReadModelBytes(again, written.data(), written.size(), "again") != 1) abort();
    if (EncodeModelFile(again) != written) abort();
    return 0;
}
