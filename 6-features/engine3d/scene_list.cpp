#include "engine3d/scene_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "engine3d/context3d.h"
#include "engine3d/model_file.h"
#include "files/archive.h"
#include "files/ini_file.h"
#include "files/name_resolution.h"
#include "gfx2d/rgba_image.h"
#include "gfx2d/sprite_record.h"
#include "runtime/int_math.h"

namespace {

// The entries of one section by key, any letter case, the first of equal
// keys winning, as GetSceneListValue finds them: walking the section for
// every entry would make a long list load in time growing with its square.
class SectionIndex {
public:
    SectionIndex(IniFile& document, const char* section) {
        IniSection* found = document.FindSection(section);
        if (found == nullptr) return;
        values_.reserve(static_cast<size_t>(found->entries.count));
        for (const IniKey& entry : found->entries) values_.try_emplace(Folded(entry.key.CStr()), &entry.value);
    }
    // The value of the entry, or "NO_DATA".
    DynString Value(const std::string& key) const {
        const auto found = values_.find(Folded(key.c_str()));
        return found == values_.end() ? DynString("NO_DATA") : *found->second;
    }
    // The leading number of the entry, cut toward zero.
    int32_t Number(const std::string& key) const {
        return intmath::ToInt32(std::strtod(Value(key).CStr(), nullptr));
    }

private:
    static std::string Folded(const char* text) {
        std::string folded(text);
        for (char& c : folded) c = static_cast<char>(FoldAsciiCase(static_cast<uint8_t>(c)));
        return folded;
    }

    std::unordered_map<std::string, const DynString*> values_;
};

int32_t SceneCount(const SectionIndex& section) {
    const int32_t count = section.Number("count");
    return count > kSceneListLimit ? kSceneListLimit : count;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// An entry stays inside the list's directory: not absolute, no ".." step.
bool IsContainedName(const char* name) {
    if (IsSeparator(name[0])) return false;
    for (const char* part = name; *part != '\0';) {
        size_t length = 0;
        while (part[length] != '\0' && !IsSeparator(part[length])) ++length;
        if (length == 2 && part[0] == '.' && part[1] == '.') return false;
        part += length;
        if (*part != '\0') ++part;
    }
    return true;
}

// The file to open for entry i of the section, or false when the entry
// names no file the list may use. The archive may extract the file; the
// caller reads it before the next resolution replaces it.
bool ResolveEntry(const SectionIndex& section, int32_t i, const std::string& prefix,
                  char (&resolved)[kNameBufferSize]) {
    const DynString name = section.Value(std::to_string(i));
    if (!IsContainedName(name.CStr())) return false;
    const std::string path = prefix + name.CStr();
    if (path.size() >= static_cast<size_t>(kNameBufferSize)) return false;
    if (gDataArchive != nullptr) return gDataArchive->ResolveDataFile(path.c_str(), resolved) != 0;
    std::memcpy(resolved, path.c_str(), path.size() + 1);
    return true;
}

int32_t TextureNumber(const SectionIndex& objects, int32_t i, const char* suffix) {
    const int32_t number = objects.Number(std::to_string(i) + suffix);
    return number > 0 ? number - 1 : number;
}

// Reads the images the list names; they are not kept: the textures of a
// scene are bound from sprite slots by the drawing commands.
void ReadTextures(const SectionIndex& textures, int32_t count, const std::string& prefix, uint32_t colourKey) {
    char resolved[kNameBufferSize];
    for (int32_t i = 1; i <= count; ++i) {
        if (!ResolveEntry(textures, i, prefix, resolved)) continue;
        RgbaImage image;
        const auto key = static_cast<int32_t>(colourKey);
        if (image.ReadBmp(resolved, key) != 0 || image.ReadPng(resolved, key) != 0) {
            SpriteRecord sprite;
            sprite.CreateFromImage(image, 0, nullptr);
        }
    }
}

// Object i of the list into part; a model that cannot be read, or needs
// more memory than there is, leaves the part empty.
void LoadPart(const SectionIndex& objects, int32_t i, const std::string& prefix, MeshObjectX& part) {
    char resolved[kNameBufferSize] = "";
    try {
        if (ResolveEntry(objects, i, prefix, resolved)) ReadModelFile(part, resolved);
        part.textureA = TextureNumber(objects, i, "ta");
        part.textureB = TextureNumber(objects, i, "tb");
        part.MeshObjectX::BuildDisplayLists();
        part.ComputeBounds();
    } catch (const std::bad_alloc&) {
        std::printf("# malloc error\n%s\n", resolved);
        part.Clear(1);
    }
}

}  // namespace

DynString GetSceneListValue(IniFile& document, const char* section, const char* key) {
    IniSection* found = document.FindSection(section);
    if (found == nullptr) return DynString("NO_DATA");
    IniKey* entry = found->FindEntry(key);
    return entry == nullptr ? DynString("NO_DATA") : entry->value;
}

int32_t Rainbows3D::LoadSceneList(const char* fileName, Object3DSlot& slot, uint32_t colourKey) {
    slot.multiPart = 1;
    slot.inUse = 1;
    const size_t nameLength = std::strlen(fileName);
    if (nameLength >= static_cast<size_t>(kNameBufferSize)) return 1;
    size_t cut = nameLength;
    while (cut > 0 && !IsSeparator(fileName[cut - 1])) --cut;
    try {
        const std::string prefix(fileName, cut);
        // The whole document is read before any name in it is resolved: the
        // list may itself be an archive member that the next resolution
        // removes. The caller found the list already, so the document loads
        // it without a second resolution, which would remove that member
        // before it is read.
        IniFile document;
        {
            struct ArchiveAside {
                ArchiveAside() { gDataArchive = nullptr; }
                ~ArchiveAside() { gDataArchive = held; }
                ArchiveHandle* held = gDataArchive;
            } aside;
            DynString name(fileName);
            document.Load(name);
        }

        const SectionIndex textures(document, "textures");
        const int32_t textureCount = SceneCount(textures);
        if (textureCount > 0) {
            slot.textures.ReserveExactly(textureCount);
            slot.textures.count = textureCount;
        }
        ReadTextures(textures, textureCount, prefix, colourKey);

        const SectionIndex objects(document, "objects");
        const int32_t objectCount = SceneCount(objects);
        if (objectCount > 0) {
            slot.parts.ReserveExactly(objectCount);
            slot.parts.count = objectCount;
        }
        for (int32_t i = 1; i <= objectCount; ++i) LoadPart(objects, i, prefix, slot.parts[i - 1]);
    } catch (const std::bad_alloc&) {
        // Too large to hold: as a list that cannot be read.
        slot.Clear();
        slot.multiPart = 1;
        slot.inUse = 1;
    }
    return 1;
}
