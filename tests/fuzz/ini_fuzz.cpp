// The input is an INI file; it is loaded, queried, saved back and loaded
// again, which must give the same document.
#include "files/ini_file.h"

#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kLookUps = 8;

// From memory, as Load parses the file it opens, with the section growth
// Load sets: a fresh document's default would construct hundreds of empty
// sections for the first one.
void Parse(IniFile& doc, const uint8_t* data, size_t size) {
    doc.sections.SetGrowth(16, 8);
    doc.ParseLines(fuzz::MemoryFile(data, size).Get());
}

bool Same(const DynString& a, const DynString& b) {
    return a.Length() == b.Length() && std::memcmp(a.CStr(), b.CStr(), a.Length()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    IniFile doc;
    Parse(doc, data, size);
    // The first few names and the last of each list are looked up: a
    // look-up walks its list, so looking up every name would make the check
    // quadratic and cost a long input far more than its parse.
    const auto sample = [](int32_t i, int32_t count) { return i < kLookUps || i == count - 1; };
    for (int32_t s = 0; s < doc.sections.count; ++s) {
        IniSection& section = doc.sections[s];
        if (section.entries.count <= 0) abort();
        if (sample(s, doc.sections.count) && doc.FindSection(section.name.CStr()) == nullptr) abort();
        for (int32_t e = 0; e < section.entries.count; ++e) {
            if (sample(e, section.entries.count) && section.FindEntry(section.entries[e].key.CStr()) == nullptr) {
                abort();
            }
        }
    }
    // Written back as Save writes a file.
    const std::string saved = fuzz::WrittenBy([&doc](FILE* out) { return doc.WriteTo(out); });

    // An entry whose value is nothing but control characters loads empty and
    // is saved as "key=", which loads as no entry: compare without those.
    IniFile again;
    Parse(again, reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
    int32_t t = 0;
    for (int32_t s = 0; s < doc.sections.count; ++s) {
        const IniSection& a = doc.sections[s];
        int32_t kept = 0;
        for (int32_t e = 0; e < a.entries.count; ++e) {
            if (a.entries[e].value.Length() == 0) continue;
            if (t >= again.sections.count) abort();
            const IniSection& b = again.sections[t];
            if (!Same(a.name, b.name) || kept >= b.entries.count || !Same(a.entries[e].key, b.entries[kept].key) ||
                !Same(a.entries[e].value, b.entries[kept].value)) {
                abort();
            }
            ++kept;
        }
        if (kept != 0 && again.sections[t++].entries.count != kept) abort();
    }
    if (t != again.sections.count) abort();
    return 0;
}
