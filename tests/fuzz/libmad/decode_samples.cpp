// Decodes an MP3 file as the handheld does (the glue's way of driving
// libmad, once through) and writes its 16-bit samples to standard output; the
// frame count goes to standard error. Built against libmad with and without
// our patches, for comparing what they make of the game's music.
#include "mad_glue.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.mp3 > samples\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    mad_glue::Player player(bytes.data(), bytes.size());
    const int32_t frames = player.Play([](const uint8_t* pcm, size_t count) {
        if (std::fwrite(pcm, 1, count, stdout) != count) std::exit(3);
    });
    std::fprintf(stderr, "%s: %d frames\n", argv[1], static_cast<int>(frames));
    return frames > 0 ? 0 : 1;
}
