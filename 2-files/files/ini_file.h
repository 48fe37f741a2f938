// INI documents: sections of key=value entries held in memory.
//
// The engine keeps one global document behind the open/get/set commands and
// writes it back when it has changed; the 3D engine's scene-list reader keeps
// documents of its own and walks their sections and entries directly, so the
// record fields below are part of the contract.
//
// Sections and entries keep the order in which they were added; look-ups
// ignore ASCII letter case and take the first match.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/dyn_string.h"
#include "runtime/grow_array.h"

struct IniKey {
    DynString key;
    DynString value;
};

struct IniSection {
    DynString name;
    GrowArray<IniKey> entries;

    // Appends an entry; n appends take time in step with n.
    void AppendEntry(DynString key, DynString value);
    // The first entry whose key matches, or null.
    IniKey* FindEntry(const char* key);
    // Removes entry i by moving the last entry into its slot.
    void RemoveEntryAt(int32_t i);
};

struct IniFile {
    GrowArray<IniSection> sections;
    DynString fileName;  // the file Save writes
    uint8_t dirty = 0;   // set by every change through CmdIniSet

    // Empties the document and fills it from the file. `name` is resolved
    // through the data-file open and replaced by the resolved path. A file
    // that does not open leaves an empty document that keeps the name, so a
    // later save creates the file.
    void Load(DynString& name);
    // Writes the document to its file when dirty and named; the dirty flag
    // stays set. The new file replaces the old one only when completely
    // written; false (with a message) when it could not be.
    bool Save();
    // The two halves of Load and Save, for documents that are not files of
    // their own: appends the sections and entries of the file's lines from
    // its position to its end (the file stays open), and writes the document
    // as Save does (true when all of it went out).
    void ParseLines(std::FILE* file);
    bool WriteTo(std::FILE* file) const;
    // Destroys all sections; count and capacity become 0.
    void Clear() { sections.Release(); }

    // The first section whose name matches, or null.
    IniSection* FindSection(const char* name);
    // Appends a section; n appends take time in step with n.
    IniSection& AppendSection(IniSection&& section);
    // Removes section i by moving the last section into its slot.
    void RemoveSectionAt(int32_t i);
};

extern IniFile gIniFile;

// Saves the global document if dirty, then loads the named file into it.
void CmdIniOpen(const DynString& name);
// The value, or "NO_DATA" when the section or key is missing.
DynString CmdIniGet(const DynString& section, const DynString& key);
// Empty key: removes the section. Otherwise sets the entry (creating the
// section when missing); an empty value removes an existing entry and is
// stored for a new one.
void CmdIniSet(const DynString& section, const DynString& key, const DynString& value);

// Saves the global document when dirty and frees it. Safe to call again: the
// freed document is clean and is not written a second time.
void SaveIniAtExit();
