/*
 * Tests the block compressor's two methods, an LZSS-style stream and LZO1X behind a four-byte
 * little-endian size prefix. The tests use round trips, byte streams written out by hand, liblzo2
 * itself, and a slower reference packer kept in this file. Small helpers build a Compressor for
 * one method, run one Compress or Decompress call, check its return value against outputLength and
 * the failed flag, and copy the output out. Other tests check how the output buffer and the
 * 2048-byte window behave across calls, growth and Reset.
 */
#include "files/compressor.h"
#include "files/le_bytes.h"

#include "files/files_test_util.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace filestest;

namespace {

// Only method is set, so each helper call starts from a fresh object.
std::unique_ptr<Compressor> MakeCompressor(int32_t method) {
    auto c = std::make_unique<Compressor>();
    c->method = method;
    return c;
}

// Copies the bytes of the last call, so the result outlives the Compressor and any later call on
// it.
Bytes OutputOf(const Compressor& c) { return Bytes(c.output, c.output + c.outputLength); }

Bytes Decode(int32_t method, const Bytes& stream, bool* failed = nullptr) {
    auto c = MakeCompressor(method);
    const int32_t n = c->Decompress(stream.data(), static_cast<int32_t>(stream.size()));
    // Decompress returns the output length, except that a failed LZO block returns 0. A failed
    // LZSS stream still returns the length it decoded before stopping, and that partial output is
    // returned here as well.
    EXPECT_EQ(n, c->failed && method == Compressor::kLzo ? 0 : c->outputLength);
    if (failed != nullptr) *failed = c->failed;
    return OutputOf(*c);
}

Bytes Encode(int32_t method, const Bytes& data) {
    auto c = MakeCompressor(method);
    // Compress must report the packed length it produced and must not fail, whatever the input.
    EXPECT_EQ(c->Compress(data.data(), static_cast<int32_t>(data.size())), c->outputLength);
    EXPECT_FALSE(c->failed);
    return OutputOf(*c);
}

// Test data of a given kind and size.
enum class Kind { kRandom, kZeros, kShortPeriod, kWords, kLongPeriod };

// Deterministic for a given seed. kWords appends random words from the list until the text reaches
// past i, giving repeats at varying distances. kShortPeriod repeats abc.
Bytes MakeData(Kind kind, size_t size, uint32_t seed = 7) {
    std::mt19937 rng(seed);
    Bytes data(size);
    static const char* const kWords[] = {"tile ", "ball ", "snake ", "score ", "level ", "bonus "};
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        switch (kind) {
            case Kind::kRandom: data[i] = static_cast<uint8_t>(rng()); break;
            case Kind::kZeros: data[i] = 0; break;
            case Kind::kShortPeriod: data[i] = static_cast<uint8_t>("abc"[i % 3]); break;
            case Kind::kWords:
                while (text.size() <= i) text += kWords[rng() % 6];
                data[i] = static_cast<uint8_t>(text[i]);
                break;
            // A period beyond the LZSS window: matches only by chance.
            case Kind::kLongPeriod: data[i] = static_cast<uint8_t>((i % 3001) * 2654435761u >> 13); break;
        }
    }
    return data;
}

// The LZO1X stream liblzo2 itself makes, behind the 4-byte size prefix.
Bytes LibraryPack(const Bytes& data) {
    EXPECT_EQ(lzo_init(), LZO_E_OK);
    // Room after the 4-byte prefix for LZO1X's worst-case growth of incompressible data: n + n/16
    // + 64 + 3.
    Bytes out(4 + data.size() + data.size() / 16 + 64 + 3);
    // Work memory counted in lzo_align_t units, with one extra unit to cover the division rounding
    // down.
    std::vector<lzo_align_t> work(LZO1X_1_MEM_COMPRESS / sizeof(lzo_align_t) + 1);
    lzo_uint packed = 0;
    EXPECT_EQ(lzo1x_1_compress(data.data(), data.size(), out.data() + 4, &packed, work.data()), LZO_E_OK);
    const auto n = static_cast<uint32_t>(data.size());
    out[0] = static_cast<uint8_t>(n);
    out[1] = static_cast<uint8_t>(n >> 8);
    out[2] = static_cast<uint8_t>(n >> 16);
    out[3] = static_cast<uint8_t>(n >> 24);
    // Keeps the prefix plus only the bytes the library produced.
    out.resize(4 + packed);
    return out;
}

TEST(CompressorLzo, DecodesWhatTheLibraryPacked) {
    const Bytes abc = BytesOf("ABCDEFGHIJ");
    auto c = MakeCompressor(Compressor::kLzo);
    const Bytes block = LibraryPack(abc);
    EXPECT_EQ(c->Decompress(block.data(), static_cast<int32_t>(block.size())), 10);
    EXPECT_EQ(OutputOf(*c), abc);
}

TEST(CompressorLzo, PacksWhatTheLibraryDecodes) {
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    // Sizes on both sides of the short single-run case checked below, plus the empty block and two
    // larger ones.
    for (const size_t size : {0u, 1u, 10u, 13u, 14u, 1000u, 70000u}) {
        const Bytes data = MakeData(Kind::kWords, size);
        const Bytes block = Encode(Compressor::kLzo, data);
        ASSERT_GE(block.size(), 4u);
        EXPECT_EQ(static_cast<size_t>(block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24), size);
        // One spare byte: a stream that yields more than it claims then shows up as a mismatch in
        // the comparison.
        Bytes back(size + 1);
        lzo_uint produced = back.size();
        // The decoder needs no work memory, hence the null pointer.
        EXPECT_EQ(lzo1x_decompress_safe(block.data() + 4, block.size() - 4, back.data(), &produced, nullptr),
                  LZO_E_OK);
        back.resize(produced);
        EXPECT_EQ(back, data) << size;
        // Up to 13 bytes are a single literal run: a run byte, the bytes, the end marker.
        if (size >= 1 && size <= 13) {
            EXPECT_EQ(block.size(), 4 + 1 + size + 3);
            // A leading literal run of n bytes opens with 17 + n, for example 27 for 10 bytes.
            EXPECT_EQ(static_cast<size_t>(block[4]), 17 + size);
        }
    }
}

// Sizes around the window, the output growth step and the literal-run limit.
const size_t kSizes[] = {0, 1, 2, 3, 4, 5, 13, 14, 17, 18, 100, 1023, 1024, 1025, 2047, 2048, 2049, 4097, 65536, 300000};
const Kind kKinds[] = {Kind::kRandom, Kind::kZeros, Kind::kShortPeriod, Kind::kWords, Kind::kLongPeriod};

TEST(Compressor, RoundTripsBothMethods) {
    for (const int32_t method : {Compressor::kLzss, Compressor::kLzo}) {
        for (const Kind kind : kKinds) {
            for (const size_t size : kSizes) {
                const Bytes data = MakeData(kind, size);
                // Starts true, so the check below proves the decoder reported success.
                bool failed = true;
                EXPECT_EQ(Decode(method, Encode(method, data), &failed), data)
                    << "method " << method << " kind " << static_cast<int>(kind) << " size " << size;
                EXPECT_FALSE(failed);
            }
        }
    }
}

TEST(Compressor, HighlyRepetitiveBlocksStayWithinTheSizeCheck) {
    const Bytes zeros(1 << 20, 0);
    for (const int32_t method : {Compressor::kLzss, Compressor::kLzo}) {
        const Bytes packed = Encode(method, zeros);
        // A mebibyte of zeros must pack to under a seventh of its size. Decode must still accept a
        // block whose unpacked size is that many times its packed size.
        EXPECT_LT(packed.size(), zeros.size() / 7);
        EXPECT_EQ(Decode(method, packed), zeros);
    }
}

TEST(Compressor, OneObjectCodesManyBlocks) {
    auto c = MakeCompressor(Compressor::kLzss);
    for (const Kind kind : kKinds) {
        const Bytes data = MakeData(kind, 5000);
        // One object alternates between packing and unpacking. Nothing the previous call left
        // behind may change the next result.
        c->method = Compressor::kLzss;
        c->Compress(data.data(), static_cast<int32_t>(data.size()));
        const Bytes packed = OutputOf(*c);
        c->Decompress(packed.data(), static_cast<int32_t>(packed.size()));
        EXPECT_EQ(OutputOf(*c), data);
    }
}

TEST(CompressorLzo, RefusesDamagedBlocks) {
    const Bytes data = MakeData(Kind::kWords, 3000);
    const Bytes good = LibraryPack(data);
    // Copy of the good block with the prefix replaced by size, stored little-endian.
    auto withSize = [&](uint32_t size) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(size >> (8 * i));
        return b;
    };
    Bytes garbage = good;
    // Changes every third stream byte and leaves the prefix alone.
    for (size_t i = 4; i < garbage.size(); i += 3) garbage[i] ^= 0x5A;
    // Every case must be refused. They cover: too short for the prefix or the stream, a claim
    // under the real 3000 bytes, a claim far beyond what the packed bytes could expand to, a byte
    // after the stream's end, and a stream damaged in place.
    struct Case {
        const char* what;
        Bytes block;
    } cases[] = {
        {"shorter than the prefix", Bytes{10, 0, 0}},
        {"prefix only", Bytes{10, 0, 0, 0}},
        {"truncated stream", Bytes(good.begin(), good.end() - 5)},
        {"size too small", withSize(2999)},
        {"insane size", withSize(0xFFFFFFF0u)},
        {"size beyond any expansion", withSize(static_cast<uint32_t>(good.size() * 300))},
        {"trailing bytes", [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"scrambled stream", garbage},
    };
    for (const Case& c : cases) {
        auto comp = MakeCompressor(Compressor::kLzo);
        EXPECT_EQ(comp->Decompress(c.block.data(), static_cast<int32_t>(c.block.size())), 0) << c.what;
        EXPECT_TRUE(comp->failed) << c.what;
        // Even for a refused block, the memory taken stays within the true 3000 bytes plus 1032,
        // the first capacity the output grows to.
        EXPECT_LE(comp->outputCapacity, 3000 + 1032) << c.what;
    }
    // A larger claimed size is only a limit: the block yields what it holds.
    EXPECT_EQ(Decode(Compressor::kLzo, withSize(4000)), data);
}

// The stored size is a claim: the output's memory follows what the stream
// yields (at most twice that, or the first room), whatever it claims, and
// the bytes are those of the library.
TEST(CompressorLzo, ClaimedSizeOnlyLimitsTheOutput) {
    const Bytes words = MakeData(Kind::kWords, 3000);
    const Bytes noise = MakeData(Kind::kRandom, 300000);
    const Bytes zeros(8u << 20, 0);
    // Each claim exceeds the real size by extraClaim. The noise block claims about 200 times its
    // packed length and still passes the sanity check, unlike the 300-times claim in
    // RefusesDamagedBlocks.
    struct Case {
        const char* what;
        const Bytes& data;
        uint32_t extraClaim;
    } cases[] = {
        {"small block, exact claim", words, 0},
        {"small block, claim beyond it", words, 150000},
        {"block claiming 200 times its size", noise, 60000000},
        {"block beyond the first room, exact claim", zeros, 0},
        {"block beyond the first room, claim beyond it", zeros, 20000},
    };
    for (const Case& c : cases) {
        Bytes block = LibraryPack(c.data);
        lebytes::Store32(block.data(), static_cast<uint32_t>(c.data.size()) + c.extraClaim);
        // Guards the premise that the claim passes the sanity check, so the case tests decoding
        // rather than refusal.
        ASSERT_TRUE(Compressor::UnpackedSizeIsSane(lebytes::Load32(block.data()), int32_t(block.size()) - 4)) << c.what;
        auto comp = MakeCompressor(Compressor::kLzo);
        EXPECT_EQ(comp->Decompress(block.data(), static_cast<int32_t>(block.size())), int32_t(c.data.size()))
            << c.what;
        EXPECT_FALSE(comp->failed) << c.what;
        EXPECT_TRUE(OutputOf(*comp) == c.data) << c.what;
        // The first room is the larger of kFirstUnpackRoom and eight times the packed stream
        // length. Output may then grow to twice the real size, plus 1032 bytes of slack. For 8 MiB
        // of zeros the stream is small, so twice the real size is the bound.
        const size_t firstRoom = std::max<size_t>(Compressor::kFirstUnpackRoom, 8 * (block.size() - 4));
        const size_t room = std::max<size_t>(2 * c.data.size(), firstRoom);
        EXPECT_LE(size_t(comp->outputCapacity), room + 1032) << c.what;
    }
}

TEST(CompressorLzss, DecodesStreams) {
    Bytes eightLiterals{0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0};
    // A flag byte governs the next eight items, highest bit first: 1 means a two-byte reference, 0
    // a literal byte. A reference whose first byte is 0 is the end item. The first byte's low
    // nibble is the length minus 2. The distance is its high nibble times 128 plus the second
    // byte.
    struct Case {
        const char* what;
        Bytes stream;
        Bytes output;
        bool failed;
    } cases[] = {
        {"end item alone", {0x80, 0}, {}, false},
        {"eight literals, then the end", eightLiterals, {1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"overlapping reference without an end item", {0x40, 'a', 0x03, 0x01}, BytesOf("aaaaaa"), true},
        {"overlapping reference, then the end", {0x60, 'a', 0x03, 0x01, 0x00}, BytesOf("aaaaaa"), false},
        {"reference before the first byte reads zeros", {0xA0, 0x01, 0x10, 'z', 0x00}, {0, 0, 0, 'z'}, false},
        {"distance 2049 wraps the window to 1", {0x60, 'q', 0xF0, 0x81, 0x00}, BytesOf("qqq"), false},
        {"empty stream", {}, {}, true},
        {"stops before a missing item", {0x00, 'a', 'b'}, BytesOf("ab"), true},
        {"stops in a reference", {0x40, 'a', 0x01}, BytesOf("a"), true},
    };
    // In {0x40, 'a', 0x03, 0x01}, 'a' is a literal and 0x03 0x01 copies 5 bytes from distance 1,
    // re-reading bytes as it writes them, which gives six a's. The missing next item then marks
    // the stream failed, but the output stays. In {0xA0, 0x01, 0x10, ...} length 3 at distance 16
    // lies before the start and yields zeros. 0xF0 0x81 gives 15 × 128 + 129 = 2049, which lands
    // on distance 1 in the 2048-byte window.
    for (const Case& c : cases) {
        bool failed = false;
        EXPECT_EQ(Decode(Compressor::kLzss, c.stream, &failed), c.output) << c.what;
        EXPECT_EQ(failed, c.failed) << c.what;
    }
}

TEST(CompressorLzss, ReferenceFieldsGiveLengthAndDistance) {
    // 140 literals (17 full groups and 4 more), then in the same group the
    // reference b0 = 0x13, b1 = 0x05 (length 5, distance 133) and the end item.
    Bytes stream;
    Bytes expected;
    for (int i = 0; i < 140; ++i) {
        // Every eighth literal opens a group. The group at 136 gets 0x0C, flagging items 4 and 5,
        // the reference and the end item, after its four literals.
        if (i % 8 == 0) stream.push_back(i == 136 ? 0x0C : 0x00);
        stream.push_back(static_cast<uint8_t>(i + 1));
        expected.push_back(static_cast<uint8_t>(i + 1));
    }
    for (const uint8_t b : {0x13, 0x05, 0x00}) stream.push_back(b);
    // The copy starts 133 bytes back from position 140, at index 7.
    for (int i = 0; i < 5; ++i) expected.push_back(expected[140 - 133 + i]);
    EXPECT_EQ(Decode(Compressor::kLzss, stream), expected);
}

TEST(CompressorLzss, PacksByTheGreedyRule) {
    Bytes count256;
    for (int i = 0; i < 256; ++i) count256.push_back(static_cast<uint8_t>(i));
    Bytes farRepeat = count256;
    // 256 distinct bytes, then their first 17 again, so the only match lies at distance 256.
    farRepeat.insert(farRepeat.end(), count256.begin(), count256.begin() + 17);
    Bytes farPacked;
    // 32 full groups of eight literals, none of which can match anything earlier.
    for (int g = 0; g < 32; ++g) {
        farPacked.push_back(0x00);
        farPacked.insert(farPacked.end(), count256.begin() + g * 8, count256.begin() + g * 8 + 8);
    }
    // Distance 256, length 17: b0 = (2 << 4) | 15, b1 = 0; then the end item.
    for (const uint8_t b : {0xC0, 0x2F, 0x00, 0x00}) farPacked.push_back(b);

    // A match needs at least three bytes, so in aaa the second a has only two bytes left and stays
    // a literal. In aaaa, 0x01 0x01 is length 3 at distance 1. In abcXabcYabc the last abc is
    // taken at distance 4, not 8.
    struct Case {
        const char* what;
        Bytes data;
        Bytes packed;
    } cases[] = {
        {"empty input: the end item alone", {}, {0x80, 0x00}},
        {"one byte", BytesOf("a"), {0x40, 'a', 0x00}},
        {"three equal bytes are literals", BytesOf("aaa"), {0x10, 'a', 'a', 'a', 0x00}},
        {"four equal bytes: literal, reference 1/3, end", BytesOf("aaaa"), {0x60, 'a', 0x01, 0x01, 0x00}},
        {"a full group puts the end in a new one", BytesOf("abcdefgh"),
         {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x80, 0x00}},
        {"the most recent of equal matches wins", BytesOf("abcXabcYabc"),
         {0x0B, 'a', 'b', 'c', 'X', 0x01, 0x04, 'Y', 0x01, 0x04, 0x00}},
        {"far reference of the longest length", farRepeat, farPacked},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(Compressor::kLzss, c.data), c.packed) << c.what;
    }
}

// The packer's first form, kept as the reference for its faster search: every
// candidate of the bucket compared byte by byte from its first byte.
Bytes ReferenceLzssPack(const Bytes& in) {
    const auto length = static_cast<int32_t>(in.size());
    std::vector<std::vector<int32_t>> buckets(Compressor::kBucketCount);
    // The last byte has no pair and is never recorded. Inserting at the front keeps a bucket
    // newest first, so popping the back drops the oldest position.
    const auto record = [&](int32_t pos) {
        if (pos + 1 >= length) return;
        // Joins the low six bits of the two bytes. For 'a' (97) and 'b' (98) this gives 33 << 6 |
        // 34 = 2146.
        auto& bucket = buckets[((in[pos] & 63) << 6) | (in[pos + 1] & 63)];
        bucket.insert(bucket.begin(), pos);
        if (bucket.size() > Compressor::kBucketDepth) bucket.pop_back();
    };
    Bytes out, items;
    uint8_t flags = 0;
    int32_t count = 0;
    // Writes the flag byte ahead of the items it governs, then starts an empty group.
    const auto flush = [&] {
        out.push_back(flags);
        out.insert(out.end(), items.begin(), items.end());
        flags = 0, count = 0;
        items.clear();
    };
    const auto item = [&](bool reference, std::initializer_list<uint8_t> bytes) {
        // Item k of a group sets bit 0x80 >> k, so the first item takes the top bit.
        if (reference) flags = static_cast<uint8_t>(flags | (0x80u >> count));
        items.insert(items.end(), bytes);
        if (++count == 8) flush();
    };
    for (int32_t p = 0; p < length;) {
        int32_t bestLength = 0, bestPos = 0;
        // Position 0 has nothing behind it, and the last byte has no pair to look up.
        if (p > 0 && p + 1 < length) {
            // A match may not run past the input's end or kMaxMatch. It may overlap p, because
            // bytes are compared one at a time.
            const int32_t reach = std::min(Compressor::kMaxMatch, length - p);
            for (const int32_t candidate : buckets[((in[p] & 63) << 6) | (in[p + 1] & 63)]) {
                // Buckets are newest first, so once one candidate is too far back every later one
                // is too.
                if (candidate < p - (Compressor::kWindowSize - 1)) break;
                int32_t n = 0;
                while (n < reach && in[candidate + n] == in[p + n]) ++n;
                // Only a strictly longer match replaces the best, so among equal lengths the
                // newest and nearest candidate wins.
                if (n > bestLength) bestLength = n, bestPos = candidate;
                if (n == Compressor::kMaxMatch) break;
            }
        }
        if (bestLength >= 3) {
            const int32_t distance = p - bestPos;
            // The distance's bits above the low seven fill the high nibble and the low seven the
            // second byte. The length minus 2 fills the low nibble.
            item(true, {static_cast<uint8_t>(((distance >> 7) << 4) | (bestLength - 2)),
                        static_cast<uint8_t>(distance & 127)});
            // Every position the match covers enters the buckets, so later searches can find
            // matches starting inside it.
            for (int32_t q = p; q < p + bestLength; ++q) record(q);
            p += bestLength;
        } else {
            item(false, {in[p]});
            record(p++);
        }
    }
    // The end item is one zero byte flagged as a reference. If it fills the group, item has
    // already flushed it, so count is 0 here and no empty group is written.
    item(true, {0});
    if (count != 0) flush();
    return out;
}

TEST(CompressorLzss, PacksAsTheReferenceSearchDoes) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        // Cycles through all five kinds, with a seed of its own each round and a size below 6000.
        const auto kind = static_cast<Kind>(round % 5);
        Bytes data = MakeData(kind, rng() % 6000, static_cast<uint32_t>(round));
        // Sprinkled changes give the buckets candidates that match for a few
        // bytes only.
        for (size_t i = 0; !data.empty() && i < data.size() / 8; ++i) data[rng() % data.size()] = rng() % 4;
        // The streams must be identical byte for byte, not merely decode to the same data.
        ASSERT_EQ(Encode(Compressor::kLzss, data), ReferenceLzssPack(data)) << "round " << round;
    }
}

TEST(CompressorLzss, DamagedStreamsEndCleanly) {
    const Bytes data = MakeData(Kind::kWords, 4000);
    const Bytes packed = Encode(Compressor::kLzss, data);
    // Every cut decodes to a prefix of the original.
    for (size_t cut = 0; cut < packed.size(); ++cut) {
        bool failed = false;
        const Bytes out = Decode(Compressor::kLzss, Bytes(packed.begin(), packed.begin() + cut), &failed);
        // Every proper prefix lacks the end item, so each must be reported as failed.
        ASSERT_TRUE(failed) << cut;
        ASSERT_LE(out.size(), data.size()) << cut;
        ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << cut;
    }
    // Noise and flipped bytes end without reading or writing out of bounds.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        // Odd rounds decode pure noise. Even rounds decode the good stream with eight bytes
        // overwritten.
        Bytes noisy = round % 2 ? MakeData(Kind::kRandom, rng() % 3000, rng()) : packed;
        if (round % 2 == 0) {
            for (int k = 0; k < 8; ++k) noisy[rng() % noisy.size()] = static_cast<uint8_t>(rng());
        }
        const Bytes out = Decode(Compressor::kLzss, noisy);
        // A two-byte reference yields at most 17 bytes and a literal one, so no stream can produce
        // nine times its size.
        EXPECT_LE(out.size(), noisy.size() * 9);
    }
}

TEST(CompressorLzss, WindowDoesNotCarryOverBetweenStreams) {
    auto c = MakeCompressor(Compressor::kLzss);
    // 3000 x's fill the whole window in the first call.
    const Bytes fill = Encode(Compressor::kLzss, Bytes(3000, 'x'));
    c->Decompress(fill.data(), static_cast<int32_t>(fill.size()));
    const Bytes early = {0xC0, 0x21, 0x00, 0x00};  // 3 bytes from distance 256
    c->Decompress(early.data(), static_cast<int32_t>(early.size()));
    // The second stream reaches before its own start and must read zeros, not the x's from the
    // first stream.
    EXPECT_EQ(OutputOf(*c), Bytes(3, 0));
}

TEST(Compressor, OutputGrowsInSteps) {
    auto c = MakeCompressor(Compressor::kLzss);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 2049; ++i) {
        const int32_t before = c->outputCapacity;
        c->PutByte(static_cast<uint8_t>(i));
        // Records each capacity change: 1032 at the first byte, then 1024 more at each overflow.
        if (c->outputCapacity != before) capacities.push_back(c->outputCapacity);
        ASSERT_EQ(c->output[i], static_cast<uint8_t>(i));
        // Each byte also enters the 2048-byte window, so byte 2048 overwrites slot 0 and
        // windowIndex ends at 1.
        ASSERT_EQ(c->window[i % 2048], static_cast<uint8_t>(i));
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1032, 2056, 3080}));
    EXPECT_EQ(c->windowIndex, 1);
    c->Reset();
    EXPECT_EQ(c->output, nullptr);
    EXPECT_EQ(c->outputLength, 0);
    EXPECT_EQ(c->windowIndex, 0);
    EXPECT_EQ(c->window[5], 5);  // the window bytes are kept

    // Appending after a method-1 block never writes past its buffer.
    c->method = Compressor::kLzo;
    const Bytes block = LibraryPack(BytesOf("ABCDEFGHIJ"));
    c->Decompress(block.data(), static_cast<int32_t>(block.size()));
    for (int i = 0; i < 3000; ++i) c->PutByte('k');
    // 10 unpacked bytes plus 3000 appended, so the buffer the LZO block left had to grow like any
    // other.
    EXPECT_EQ(c->outputLength, 3010);
}

}  // namespace
