// The input is an INI file; it is loaded, queried and saved back.
#include "files/ini_file.h"

#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    static const std::string path = fuzz::ScratchPath("doc.ini");
    fuzz::WriteFile(path, data, size);
    IniFile doc;
    DynString name(path.c_str());
    doc.Load(name);
    for (int32_t s = 0; s < doc.sectionCount; ++s) {
        IniSection& section = doc.sections[s];
        if (section.entryCount <= 0 || doc.FindSection(section.name.CStr()) == nullptr) abort();
        for (int32_t e = 0; e < section.entryCount; ++e) {
            if (section.FindEntry(section.entries[e].key.CStr()) == nullptr) abort();
        }
    }
    doc.dirty = 1;
    if (!doc.Save()) abort();
    return 0;
}
