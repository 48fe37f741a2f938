#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/file_channel.h"
#include "files/ini_file.h"

namespace {

// A scratch file that lives as long as the benchmark.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& contents) {
        std::string templ = (std::filesystem::temp_directory_path() / "press-bench-XXXXXX").string();
        const int fd = mkstemp(templ.data());
        if (fd >= 0) close(fd);
        path_ = templ;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~ScratchFile() { std::filesystem::remove(path_); }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

std::string IniText(int sections, int entries) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
        text += "[Section" + std::to_string(s) + "]\r\n";
        for (int e = 0; e < entries; ++e) {
            text += "Key" + std::to_string(e) + " = value number " + std::to_string(e) + "\r\n";
        }
    }
    return text;
}

}  // namespace

// Lines of 40 characters: each costs one or two 64-byte reads and a seek back.
static void BM_ChannelReadLines(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += std::string(38, 'a' + i % 26) + "\r\n";
    ScratchFile file(text);
    DynString line;
    for (auto _ : state) {
        FileChannel channel{};
        channel.OpenRead(file.Path());
        int64_t lines = 0;
        while (channel.ReadLine(line)) ++lines;
        channel.Close();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ChannelReadLines);

// A scene-list sized document: 20 sections of 20 entries; then 40,000
// entries in one section and 40,000 sections of one entry, where the loading
// time shows whether it grows with the size or with its square.
static void BM_IniLoad(benchmark::State& state) {
    ScratchFile file(IniText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    for (auto _ : state) {
        IniFile doc;
        DynString name(file.Path());
        doc.Load(name);
        benchmark::DoNotOptimize(doc.sections.count);
    }
}
BENCHMARK(BM_IniLoad)->Args({20, 20});
BENCHMARK(BM_IniLoad)->Args({1, 40000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniLoad)->Args({40000, 1})->Unit(benchmark::kMillisecond);
