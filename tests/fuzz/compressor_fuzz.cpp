// First byte: the method; the rest is a packed block to unpack. The rest is
// also packed and unpacked again with each method, which must give it back.
#include "files/compressor.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto c = std::make_unique<Compressor>();
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    const auto n = static_cast<int32_t>(size - 1);
    c->method = data[0] & 1;
    const int32_t got = c->Decompress(body, n);
    // An LZO error answers 0 but keeps what was decoded up to it.
    if ((c->failed && c->method == Compressor::kLzo ? 0 : c->outputLength) != got) abort();
    if (c->outputLength < 0 || c->outputLength > c->outputCapacity) abort();

    for (int32_t method : {Compressor::kLzss, Compressor::kLzo}) {
        c->method = method;
        const int32_t packedLength = c->Compress(body, n);
        if (c->failed) abort();
        const std::unique_ptr<uint8_t[]> packed(new uint8_t[packedLength + 1]);
        std::memcpy(packed.get(), c->output, static_cast<size_t>(packedLength));
        if (c->Decompress(packed.get(), packedLength) != n || c->failed ||
            (n != 0 && std::memcmp(c->output, body, static_cast<size_t>(n)) != 0)) {
            abort();
        }
    }
    return 0;
}
