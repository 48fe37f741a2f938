/*
 * Parses INI text into IniFile sections and writes it back as "[name]" and "key=value" lines
 * ending in CR LF. IniParser holds entries in a pending section until the next header or the end
 * of the input. Load resolves the name through the data archive and reads lines through a
 * FileChannel; Save writes through ReplaceFileContents. The Cmd functions work on gIniFile and set
 * its dirty flag, which Save and SaveIniAtExit check. Removals move the last element into the gap,
 * so order changes after a removal.
 */
#include "files/ini_file.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "files/archive.h"
#include "files/file_channel.h"
#include "files/replace_file.h"

namespace {

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
    while (p < end && IsBlank(*p)) ++p;
    return p;
}

// Sized exactly: a document holds many short strings, and a 512-byte block
// each would make a large one take tens of megabytes.
DynString TextOf(const uint8_t* begin, const uint8_t* end) {
    const std::string text(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    DynString s;
    s.AssignCStringExact(text.c_str());
    return s;
}

// The state of one load: entries wait here until their section is complete,
// so a header without entries gives no section.
struct IniParser {
    IniFile& doc;
    IniSection pending;
    DynString currentName;

    explicit IniParser(IniFile& d) : doc(d) { pending.entries.SetGrowth(32, 32); }

    // The section takes the entries' storage; it grows by the default rule
    // afterwards.
    void FlushPending() {
        // A header with no entries yields no section. A repeated header name yields a second
        // section, and FindSection returns only the first.
        if (pending.entries.count == 0) return;
        IniSection section;
        // The name is copied because currentName carries over to later sections.
        section.name.AssignCStringExact(currentName.CStr());
        section.entries = std::move(pending.entries);
        section.entries.SetGrowth(GrowArray<IniKey>::kDefaultGrowStep, GrowArray<IniKey>::kDefaultInitialCapacity);
        doc.AppendSection(std::move(section));
    }

    void Header(const uint8_t* p, const uint8_t* end) {
        FlushPending();
        p = SkipBlanks(p + 1, end);
        const uint8_t* nameEnd = p;
        while (nameEnd < end && !IsBlank(*nameEnd) && *nameEnd != '=') ++nameEnd;
        if (nameEnd > p && nameEnd[-1] == ']') --nameEnd;
        // An empty name keeps the previous one: "[a]", "x=1", "[]", "y=2" gives two sections named
        // a.
        if (nameEnd > p) currentName = TextOf(p, nameEnd);
    }

    void Entry(const uint8_t* p, const uint8_t* end) {
        const uint8_t* keyEnd = p;
        while (keyEnd < end && !IsBlank(*keyEnd) && *keyEnd != '=') ++keyEnd;
        const uint8_t* eq = SkipBlanks(keyEnd, end);
        // A line with no '=' after its key is ignored.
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
        // Lines starting with ';' are comments.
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
    return n == 0 || std::fwrite(text.CStr(), 1, n, file) == n;
}

bool WriteText(std::FILE* file, const char* text) { return std::fputs(text, file) >= 0; }

}  // namespace

void IniSection::AppendEntry(DynString key, DynString value) {
    // Capacity doubles, so reserving ahead of each append stays cheap.
    entries.ReserveDoubling(entries.count + 1);
    entries[entries.count].key = std::move(key);
    entries[entries.count].value = std::move(value);
    ++entries.count;
}

IniKey* IniSection::FindEntry(const char* key) {
    for (IniKey& entry : entries) {
        if (strcasecmp(entry.key.CStr(), key) == 0) return &entry;
    }
    return nullptr;
}

void IniSection::RemoveEntryAt(int32_t i) {
    // Order is not kept: the last entry takes slot i.
    const int32_t last = --entries.count;
    if (i != last) entries[i] = entries[last];
    // The vacated slot is reset so it no longer holds the removed strings.
    entries[last] = IniKey{};
}

IniSection* IniFile::FindSection(const char* name) {
    for (IniSection& section : sections) {
        if (strcasecmp(section.name.CStr(), name) == 0) return &section;
    }
    return nullptr;
}

IniSection& IniFile::AppendSection(IniSection&& section) {
    sections.ReserveDoubling(sections.count + 1);
    sections[sections.count] = std::move(section);
    return sections[sections.count++];
}

void IniFile::RemoveSectionAt(int32_t i) {
    const int32_t last = --sections.count;
    if (i != last) sections[i] = std::move(sections[last]);
    sections[last] = IniSection{};
}

void IniFile::Load(DynString& name) {
    // The document is emptied before resolution, so a failed open leaves it empty.
    dirty = 0;
    fileName = DynString();
    Clear();
    char resolved[kNameBufferSize];
    // When resolution fails, the name is kept as given.
    if (gDataArchive != nullptr && gDataArchive->ResolveDataFile(name.CStr(), resolved) != 0) {
        name.AssignCString(resolved);
    }
    sections.SetGrowth(16, 8);
    fileName = name;

    FileChannel channel{};
    if (!channel.OpenRead(name.CStr())) return;
    ParseLines(channel.file);
    channel.Close();
}

void IniFile::ParseLines(std::FILE* file) {
    // The channel only wraps the caller's file for ReadLine and is not closed, so the file stays
    // open.
    FileChannel channel{};
    channel.file = file;
    IniParser parser(*this);
    DynString line;
    while (channel.ReadLine(line)) parser.Line(line);
    parser.FlushPending();
}

bool IniFile::WriteTo(std::FILE* file) const {
    bool ok = true;
    // Writing stops at the first failed write.
    for (int32_t s = 0; s < sections.count && ok; ++s) {
        const IniSection& section = sections[s];
        ok = WriteText(file, "[") && WriteText(file, section.name) && WriteText(file, "]\r\n");
        for (int32_t e = 0; e < section.entries.count && ok; ++e) {
            ok = WriteText(file, section.entries[e].key) && WriteText(file, "=") &&
                 WriteText(file, section.entries[e].value) && WriteText(file, "\r\n");
        }
    }
    return ok;
}

bool IniFile::Save() {
    if (dirty == 0 || fileName.Length() == 0) return true;
    return ReplaceFileContents(fileName.CStr(), [this](std::FILE* file) { return WriteTo(file); });
}

void CmdIniOpen(const DynString& name) {
    // The result of this Save is not checked; a failure only prints its message.
    if (gIniFile.dirty != 0) gIniFile.Save();
    // A copy is made because Load rewrites its argument.
    DynString path(name);
    gIniFile.Load(path);
}

DynString CmdIniGet(const DynString& section, const DynString& key) {
    IniSection* s = gIniFile.FindSection(section.CStr());
    IniKey* entry = s != nullptr ? s->FindEntry(key.CStr()) : nullptr;
    return entry != nullptr ? entry->value : DynString("NO_DATA");
}

void CmdIniSet(const DynString& section, const DynString& key, const DynString& value) {
    IniSection* s = gIniFile.FindSection(section.CStr());
    if (key.Length() == 0) {
        if (s == nullptr) return;
        // The index is found by pointer difference from the array start.
        gIniFile.RemoveSectionAt(static_cast<int32_t>(s - gIniFile.sections.begin()));
        gIniFile.dirty = 1;
        return;
    }
    if (s == nullptr) {
        IniSection fresh;
        fresh.name = section;
        s = &gIniFile.AppendSection(std::move(fresh));
    }
    // The flag is set even when the value written equals the stored one.
    gIniFile.dirty = 1;
    IniKey* entry = s->FindEntry(key.CStr());
    if (entry == nullptr) {
        // An empty value is stored here, but it is written as "key=" and dropped on reload,
        // because that line has no value.
        s->AppendEntry(key, value);
    } else if (value.Length() != 0) {
        entry->value = value;
    } else {
        s->RemoveEntryAt(static_cast<int32_t>(entry - s->entries.begin()));
    }
}

void SaveIniAtExit() {
    gIniFile.Save();
    // A cleared, unnamed, clean document makes a second call's Save return at once.
    gIniFile.Clear();
    gIniFile.fileName = DynString();
    gIniFile.dirty = 0;
}
