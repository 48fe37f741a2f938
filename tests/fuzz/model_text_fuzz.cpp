// The input is a model file of either form (text unless it starts with the
// binary magic): it is read, compiled and bounded; a model that reads is
// written in binary and must read back to the same bytes.
#include <cstdlib>
#include <vector>

#include "engine3d/model_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    MeshObjectX mesh;
    if (ReadModelBytes(mesh, data, size, "fuzz") == 0) return 0;
    mesh.BuildDisplayLists();
    mesh.ComputeBounds();
    const std::vector<uint8_t> written = EncodeModelFile(mesh);
    MeshObjectX again;
    if (ReadModelBytes(again, written.data(), written.size(), "again") != 1) abort();
    if (EncodeModelFile(again) != written) abort();
    return 0;
}
