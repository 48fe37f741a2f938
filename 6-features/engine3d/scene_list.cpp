#include "engine3d/scene_list.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine3d/context3d.h"
#include "engine3d/model_file.h"
#include "files/archive.h"
#include "files/ini_file.h"
#include "gfx2d/rgba_image.h"
#include "gfx2d/sprite_record.h"
#include "runtime/int_math.h"

namespace {

int32_t SceneCount(IniFile& document, const char* section) {
    const DynString value = GetSceneListValue(document, section, "count");
    const int32_t count = intmath::ToInt32(std::strtod(value.CStr(), nullptr));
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

// The file to open for entry `key` of `section`, or false when the entry
// names no file the list may use. The archive may extract the file; the
// caller reads it before the next resolution replaces it.
bool ResolveEntry(IniFile& document, const char* section, const char* key, const std::string& prefix,
                  char (&resolved)[kNameBufferSize]) {
    const DynString name = GetSceneListValue(document, section, key);
    if (!IsContainedName(name.CStr())) return false;
    const std::string path = prefix + name.CStr();
    if (path.size() >= static_cast<size_t>(kNameBufferSize)) return false;
    if (gDataArchive != nullptr) return gDataArchive->ResolveDataFile(path.c_str(), resolved) != 0;
    std::memcpy(resolved, path.c_str(), path.size() + 1);
    return true;
}

int32_t TextureNumber(IniFile& document, int32_t i, const char* suffix) {
    const std::string key = std::to_string(i) + suffix;
    const DynString value = GetSceneListValue(document, "objects", key.c_str());
    const int32_t number = intmath::ToInt32(std::strtod(value.CStr(), nullptr));
    return number > 0 ? number - 1 : number;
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
    // The whole document is read before any name in it is resolved: the
    // list may itself be an archive member that the next resolution removes.
    // The caller found the list already, so the document loads it without a
    // second resolution, which would remove that member before it is read.
    IniFile document;
    {
        ArchiveHandle* const archive = gDataArchive;
        gDataArchive = nullptr;
        DynString name(fileName);
        document.Load(name);
        gDataArchive = archive;
    }

    size_t cut = nameLength;
    while (cut > 0 && !IsSeparator(fileName[cut - 1])) --cut;
    const std::string prefix(fileName, cut);
    char resolved[kNameBufferSize];

    const int32_t textureCount = SceneCount(document, "textures");
    if (textureCount > 0) {
        slot.textures.Reserve(textureCount);
        slot.textures.count = textureCount;
    }
    for (int32_t i = 1; i <= textureCount; ++i) {
        if (!ResolveEntry(document, "textures", std::to_string(i).c_str(), prefix, resolved)) continue;
        // Only reading the images matters here: the textures of a scene are
        // bound from sprite slots by the drawing commands.
        RgbaImage image;
        const auto key = static_cast<int32_t>(colourKey);
        if (image.ReadBmp(resolved, key) != 0 || image.ReadPng(resolved, key) != 0) {
            SpriteRecord sprite;
            sprite.CreateFromImage(image, 0, nullptr);
        }
    }

    const int32_t objectCount = SceneCount(document, "objects");
    if (objectCount > 0) {
        slot.parts.Reserve(objectCount);
        slot.parts.count = objectCount;
    }
    for (int32_t i = 1; i <= objectCount; ++i) {
        MeshObjectX& part = slot.parts[i - 1];
        if (ResolveEntry(document, "objects", std::to_string(i).c_str(), prefix, resolved)) {
            ReadModelFile(part, resolved);
        }
        part.textureA = TextureNumber(document, i, "ta");
        part.textureB = TextureNumber(document, i, "tb");
        part.MeshObjectX::BuildDisplayLists();
        part.ComputeBounds();
    }
    return 1;
}
