/*
 * Keeps an INI document in memory, answers lookups on it, edits it and writes it back. Load
 * resolves the name, then feeds each line to IniParser, which collects entries and adds a section
 * at each header and at the end. Sections and entries are growable arrays that share GrowRecords.
 * Name and key lookups ignore letter case. CmdIniSet marks the document dirty, and Save rewrites
 * the file only when it is dirty and has a name.
 */
#include "files/ini_file.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "files/archive.h"
#include "files/file_channel.h"
#include "files/replace_file.h"

namespace {

// Sections of a document and entries of a section grow alike: the initial
// capacity first, then whole growth steps past the count needed.
template <typename T>
void GrowRecords(T*& records, int32_t count, int32_t& capacity, int32_t step, int32_t initial,
                 int32_t n) {
    if (n < capacity) return;
    // For example, with step 16 and initial 8: n=5 gives 8, n=9 gives 16 and n=16 gives 32.
    const int32_t fresh = n <= initial ? initial : step + (n / step) * step;
    T* grown = new T[fresh];
    // Records are moved into the new array, and then the old array is deleted.
    for (int32_t i = 0; i < count; ++i) grown[i] = std::move(records[i]);
    delete[] records;
    records = grown;
    capacity = fresh;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
    while (p < end && IsBlank(*p)) ++p;
    return p;
}

DynString TextOf(const uint8_t* begin, const uint8_t* end) {
    DynString s;
    char* buf = s.GetWriteBuffer(static_cast<uint32_t>(end - begin));
    std::memcpy(buf, begin, static_cast<size_t>(end - begin));
    buf[end - begin] = '\0';
    s.RecountLength();
    return s;
}

// The state of one load: entries wait here until their section is complete,
// so a header without entries gives no section.
struct IniParser {
    IniFile& doc;
    IniSection pending;
    DynString currentName;

    explicit IniParser(IniFile& d) : doc(d) {
        pending.growthStep = 32;
        pending.initialCapacity = 32;
    }

    void FlushPending() {
        // A section with no entries is dropped. Entries that come before the first header go under
        // the empty name.
        if (pending.entryCount == 0) return;
        IniSection section;
        section.name = currentName;
        std::swap(section.entries, pending.entries);
        std::swap(section.entryCount, pending.entryCount);
        std::swap(section.entryCapacity, pending.entryCapacity);
        doc.AppendSection(std::move(section));
    }

    void Header(const uint8_t* p, const uint8_t* end) {
        FlushPending();
        // The name stops at a blank or '=', and one trailing ']' is removed. "[ Scores ]" gives
        // Scores, and "[a b]" gives a. An empty "[]" keeps the previous name.
        p = SkipBlanks(p + 1, end);
        const uint8_t* nameEnd = p;
        while (nameEnd < end && !IsBlank(*nameEnd) && *nameEnd != '=') ++nameEnd;
        if (nameEnd > p && nameEnd[-1] == ']') --nameEnd;
        if (nameEnd > p) currentName = TextOf(p, nameEnd);
    }

    void Entry(const uint8_t* p, const uint8_t* end) {
        const uint8_t* keyEnd = p;
        while (keyEnd < end && !IsBlank(*keyEnd) && *keyEnd != '=') ++keyEnd;
        const uint8_t* eq = SkipBlanks(keyEnd, end);
        if (eq == end || *eq != '=') return;
        const uint8_t* value = SkipBlanks(eq + 1, end);
        const uint8_t* valueEnd = end;
        while (valueEnd > value && valueEnd[-1] < 32) --valueEnd;
        if (value == end) return;  // an entry without a value is not loaded
        pending.AppendEntry(TextOf(p, keyEnd), TextOf(value, valueEnd));
    }

    void Line(const DynString& line) {
        const auto* begin = reinterpret_cast<const uint8_t*>(line.CStr());
        const uint8_t* end = begin + line.Length();
        const uint8_t* p = SkipBlanks(begin, end);
        // Blank lines, and lines whose first character after blanks is ';', are skipped.
        if (p == end || *p == ';') return;
        if (*p == '[') {
            Header(p, end);
        } else {
            Entry(p, end);
        }
    }
};

bool WriteText(std::FILE* file, const DynString& text) {
    const auto n = static_cast<size_t>(text.Length());
    // An empty string counts as written.
    return n == 0 || std::fwrite(text.CStr(), 1, n, file) == n;
}

bool WriteText(std::FILE* file, const char* text) { return std::fputs(text, file) >= 0; }

}  // namespace

IniSection::IniSection(IniSection&& other) noexcept { *this = std::move(other); }

IniSection& IniSection::operator=(IniSection&& other) noexcept {
    if (this == &other) return *this;
    // Before taking over the other's entries, the section frees its own. The other keeps its name
    // and growth settings but holds no entries.
    delete[] entries;
    name = other.name;
    entries = std::exchange(other.entries, nullptr);
    entryCount = std::exchange(other.entryCount, 0);
    entryCapacity = std::exchange(other.entryCapacity, 0);
    growthStep = other.growthStep;
    initialCapacity = other.initialCapacity;
    return *this;
}

IniSection::~IniSection() { delete[] entries; }

void IniSection::GrowKeys(int32_t n) {
    GrowRecords(entries, entryCount, entryCapacity, growthStep, initialCapacity, n);
}

void IniSection::AppendEntry(const DynString& key, const DynString& value) {
    GrowKeys(entryCount + 1);
    entries[entryCount].key = key;
    entries[entryCount].value = value;
    ++entryCount;
}

IniKey* IniSection::FindEntry(const char* key) {
    for (int32_t i = 0; i < entryCount; ++i) {
        if (strcasecmp(entries[i].key.CStr(), key) == 0) return &entries[i];
    }
    return nullptr;
}

void IniSection::RemoveEntryAt(int32_t i) {
    --entryCount;
    // The last entry moves into the gap, so order changes. Removing index 0 of [a, b, c] leaves
    // [c, b].
    if (i != entryCount) entries[i] = entries[entryCount];
    entries[entryCount] = IniKey{};
}

void IniFile::Clear() {
    delete[] sections;
    sections = nullptr;
    sectionCount = 0;
    sectionCapacity = 0;
}

IniSection* IniFile::FindSection(const char* name) {
    for (int32_t i = 0; i < sectionCount; ++i) {
        if (strcasecmp(sections[i].name.CStr(), name) == 0) return &sections[i];
    }
    return nullptr;
}

IniSection& IniFile::AppendSection(IniSection&& section) {
    GrowRecords(sections, sectionCount, sectionCapacity, growthStep, initialCapacity,
                sectionCount + 1);
    sections[sectionCount] = std::move(section);
    return sections[sectionCount++];
}

void IniFile::RemoveSectionAt(int32_t i) {
    --sectionCount;
    // Sections are removed the same way, with the last one moved into the gap and its old slot
    // emptied.
    if (i != sectionCount) sections[i] = std::move(sections[sectionCount]);
    sections[sectionCount] = IniSection{};
}

void IniFile::Load(DynString& name) {
    // Loading starts over and drops unsaved changes, so callers save first, as CmdIniOpen does.
    dirty = 0;
    fileName = DynString();
    Clear();
    char resolved[kNameBufferSize];
    if (gDataArchive != nullptr && gDataArchive->ResolveDataFile(name.CStr(), resolved) != 0) {
        // The resolved path replaces the caller's string, which is why name is not const.
        name.AssignCString(resolved);
    }
    growthStep = 16;
    initialCapacity = 8;
    // The name is kept even when opening fails, so a missing file starts an empty document that
    // Save can create.
    fileName = name;

    FileChannel channel{};
    if (!channel.OpenRead(name.CStr())) return;
    IniParser parser(*this);
    DynString line;
    while (channel.ReadLine(line)) parser.Line(line);
    parser.FlushPending();
    channel.Close();
}

bool IniFile::Save() {
    // Having nothing to write counts as success.
    if (dirty == 0 || fileName.Length() == 0) return true;
    return ReplaceFileContents(fileName.CStr(), [this](std::FILE* file) {
        bool ok = true;
        for (int32_t s = 0; s < sectionCount && ok; ++s) {
            const IniSection& section = sections[s];
            // Each section is written as [name] followed by key=value lines, each line ending in
            // \r\n. Writing stops at the first failure.
            ok = WriteText(file, "[") && WriteText(file, section.name) && WriteText(file, "]\r\n");
            for (int32_t e = 0; e < section.entryCount && ok; ++e) {
                ok = WriteText(file, section.entries[e].key) && WriteText(file, "=") &&
                     WriteText(file, section.entries[e].value) && WriteText(file, "\r\n");
            }
        }
        return ok;
    });
}

void CmdIniOpen(const DynString& name) {
    if (gIniFile.dirty != 0) gIniFile.Save();
    DynString path(name);
    gIniFile.Load(path);
}

DynString CmdIniGet(const DynString& section, const DynString& key) {
    IniSection* s = gIniFile.FindSection(section.CStr());
    IniKey* entry = s != nullptr ? s->FindEntry(key.CStr()) : nullptr;
    // A missing section or key gives the text NO_DATA.
    return entry != nullptr ? entry->value : DynString("NO_DATA");
}

void CmdIniSet(const DynString& section, const DynString& key, const DynString& value) {
    IniSection* s = gIniFile.FindSection(section.CStr());
    // An empty key removes the whole section.
    if (key.Length() == 0) {
        if (s == nullptr) return;
        gIniFile.RemoveSectionAt(static_cast<int32_t>(s - gIniFile.sections));
        gIniFile.dirty = 1;
        return;
    }
    if (s == nullptr) {
        IniSection fresh;
        fresh.name = section;
        s = &gIniFile.AppendSection(std::move(fresh));
    }
    // The document is marked dirty even when the value stored is unchanged.
    gIniFile.dirty = 1;
    IniKey* entry = s->FindEntry(key.CStr());
    if (entry == nullptr) {
        s->AppendEntry(key, value);
    } else if (value.Length() != 0) {
        entry->value = value;
    } else {
        s->RemoveEntryAt(static_cast<int32_t>(entry - s->entries));
    }
}

void SaveIniAtExit() {
    // The document is saved if dirty and then emptied, so a later Save writes nothing.
    gIniFile.Save();
    gIniFile.Clear();
    gIniFile.fileName = DynString();
    gIniFile.dirty = 0;
}
