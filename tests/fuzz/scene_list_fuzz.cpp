// The input is a scene list (after its tag) beside three models: a text one
// (t.zzm), a binary one (b.zzm) and a damaged one (d.zzm). It loads into a
// slot whose part and texture counts are those the list's own entries give,
// read by the plain walk of its document.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/context3d.h"
#include "engine3d/model_file.h"
#include "engine3d/scene_list.h"
#include "files/ini_file.h"
#include "fuzz_support.h"
#include "runtime/int_math.h"

namespace {

int32_t Count(IniFile& document, const char* section) {
    const DynString value = GetSceneListValue(document, section, "count");
    const int32_t count = intmath::ToInt32(std::strtod(value.CStr(), nullptr));
    return std::clamp(count, 0, kSceneListLimit);
}

void WriteText(const char* name, const std::string& text) {
    fuzz::WriteFile(fuzz::ScratchPath(name), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    static const std::string list = fuzz::ScratchPath("list.zzw");
    static Rainbows3D* const context = [] {
        const std::string text = "ZZMA 1.0 0 1 255 0 0 4 0 0 1 0 2 0 3 0 1 4 0 0 0 1 0 0 1 1 0 0 1 0\n";
        WriteText("t.zzm", text);
        WriteText("d.zzm", text.substr(0, 30) + " 9 9 9\n");
        MeshObjectX mesh;
        ReadModelBytes(mesh, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "t.zzm");
        const std::vector<uint8_t> binary = EncodeModelFile(mesh);
        fuzz::WriteFile(fuzz::ScratchPath("b.zzm"), binary.data(), binary.size());
        auto* made = new Rainbows3D(nullptr);
        made->normalMode = 0;
        return made;
    }();
    std::vector<uint8_t> bytes = {';', 'Z', 'Z', 'W'};
    bytes.insert(bytes.end(), data, data + size);
    fuzz::WriteFile(list, bytes.data(), bytes.size());
    // The harness's own reading of the counts parses the bytes in memory, as
    // Load parses the file it opens (with its section growth): only the
    // loader opens the list.
    IniFile document;
    document.sections.SetGrowth(16, 8);
    document.ParseLines(fuzz::MemoryFile(bytes.data(), bytes.size()).Get());
    // Longer lists take the same paths, a name look-up per entry, only slower.
    if (Count(document, "objects") > 64 || Count(document, "textures") > 64) return 0;
    if (context->LoadObject(list.c_str(), 1) != 1) abort();

    const Object3DSlot& slot = *context->Slot(1);
    if (slot.inUse != 1 || slot.multiPart != 1) abort();
    if (slot.parts.count != Count(document, "objects") || slot.textures.count != Count(document, "textures")) abort();
    for (const MeshObjectX& part : slot.parts) {
        for (const MeshFrame& frame : part.frames) {
            if (frame.triangles.count % 3 != 0 || frame.triangles.capacity > frame.packed.count * 3 + 1) abort();
        }
    }
    // Emptied again: an input that frees what it allocated is not run a
    // second time by the fuzzer's leak check.
    context->Slot(1)->Clear();
    return 0;
}
