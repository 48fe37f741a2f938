// Loading a scene list of many tiny models (one triangle each, text and
// binary forms alternating): the time per model, which should be the
// model's own reading and compiling rather than the tables around it, and
// should not grow with the length of the list.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/context3d.h"
#include "engine3d/model_file.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// A directory holding list.zzw and its models, removed with the object.
class SceneFiles {
public:
    explicit SceneFiles(int models) {
        std::string pattern = (std::filesystem::temp_directory_path() / "press-scene-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        const std::string triangle = "ZZMA 1.0\n0\n1\n255 0 0 3 0 0 1 0 2 0\n1\n3\n0 0 0\n1 0 0\n0 1 0\n";
        MeshObjectX binary;
        ReadModelBytes(binary, reinterpret_cast<const uint8_t*>(triangle.data()), triangle.size(), "triangle");
        WriteText(dir_ + "/t.zzm", triangle);
        const std::vector<uint8_t> packed = EncodeModelFile(binary);
        WriteText(dir_ + "/b.zzm", std::string(packed.begin(), packed.end()));
        std::string list = ";ZZW bench\n[objects]\ncount=" + std::to_string(models) + "\n";
        for (int i = 1; i <= models; ++i) list += std::to_string(i) + (i % 2 == 1 ? "=t.zzm\n" : "=b.zzm\n");
        WriteText(Path(), list);
    }
    ~SceneFiles() {
        for (const char* name : {"/t.zzm", "/b.zzm", "/list.zzw"}) unlink((dir_ + name).c_str());
        rmdir(dir_.c_str());
    }
    std::string Path() const { return dir_ + "/list.zzw"; }

private:
    std::string dir_;
};

void BM_SceneListTinyModels(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    const SceneFiles files(models);
    auto context = std::make_unique<Rainbows3D>(nullptr);
    context->normalMode = 0;
    for (auto _ : state) benchmark::DoNotOptimize(context->LoadObject(files.Path().c_str(), 1));
    const Object3DSlot& slot = *context->Slot(1);
    int32_t loaded = 0;
    for (const MeshObjectX& part : slot.parts) loaded += part.frames.count == 1 && part.frames[0].triangles.count == 3;
    if (loaded != models) state.SkipWithError("the models did not load");
    // Seconds of wall time per model (the figure printed with its SI prefix).
    state.counters["per_model"] = benchmark::Counter(static_cast<double>(state.iterations()) * models,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Argument: the number of models in the list.
BENCHMARK(BM_SceneListTinyModels)->Arg(200)->Arg(4096)->Unit(benchmark::kMillisecond);
