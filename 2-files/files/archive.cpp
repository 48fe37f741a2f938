#include "files/archive.h"

#include "files/compressor.h"
#include "files/file_size.h"
#include "files/le_bytes.h"
#include "platform/extract_directory.h"
#include "runtime/dyn_string.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

ArchiveHandle* gDataArchive = nullptr;
ArchiveHandle* gMusicArchive = nullptr;

namespace {

constexpr int32_t kTrailerSize = 7;

// ---- Extraction directory -------------------------------------------------

std::string gExtractSetting;

std::string WithTrailingSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// ---- Container reading ----------------------------------------------------

// The container file with every seek and read checked against its size.
class Container {
public:
    explicit Container(FILE* file) : file_(file), size_(FileSizeOf(file)) {}
    ~Container() { Close(); }
    void Close() {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
    }
    int64_t Size() const { return size_; }
    // A stored offset: from the start when not negative, else from the end.
    int64_t FromOrigin(int32_t offset) const { return offset >= 0 ? offset : size_ + offset; }
    bool Seek(int64_t pos) {
        return size_ >= 0 && pos >= 0 && pos <= size_ && fseeko(file_, static_cast<off_t>(pos), SEEK_SET) == 0;
    }
    bool Read(void* buffer, size_t n) { return std::fread(buffer, 1, n, file_) == n; }

private:
    FILE* file_;
    int64_t size_;  // -1 when the container cannot be sized
};

struct Member {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
};

enum class Lookup { kFound, kWrongTag, kNotFound };

// A stored name becomes a file name of its own: nothing that could leave the
// extraction directory or cut the name short.
bool IsSafeMemberName(const char* name, size_t n) {
    if (n == 0 || (n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.')) return false;
    for (size_t i = 0; i < n; ++i) {
        if (name[i] == '/' || name[i] == '\\' || name[i] == '\0') return false;
    }
    return true;
}

Lookup FindMember(Container& container, const std::string& wanted, Member& member) {
    uint8_t trailer[kTrailerSize];
    if (!container.Seek(container.Size() - kTrailerSize) || !container.Read(trailer, kTrailerSize)) {
        return Lookup::kNotFound;
    }
    if (std::memcmp(trailer, "cpK", 3) != 0) return Lookup::kWrongTag;
    const auto directory = static_cast<int32_t>(lebytes::Load32(trailer + 3));
    if (!container.Seek(container.FromOrigin(directory))) return Lookup::kNotFound;
    for (;;) {
        uint8_t n = 0;
        char name[256];
        uint8_t fields[8];
        if (!container.Read(&n, 1) || n == 0) return Lookup::kNotFound;
        if (!container.Read(name, n) || !container.Read(fields, sizeof fields)) return Lookup::kNotFound;
        if (IsSafeMemberName(name, n) && EqualsIgnoringAsciiCase(name, n, wanted.data(), wanted.size())) {
            member.name.assign(name, n);
            member.offset = lebytes::Load32(fields);
            member.size = lebytes::Load32(fields + 4);
            return Lookup::kFound;
        }
    }
}

// The member's stored bytes, or false when they do not lie inside the
// container or cannot be read.
bool ReadMember(Container& container, const Member& member, std::vector<uint8_t>& stored) {
    if (member.size < 4 || member.size > static_cast<uint32_t>(INT32_MAX)) return false;
    const int64_t start = container.FromOrigin(static_cast<int32_t>(member.offset));
    if (start < 0 || start + member.size > container.Size() || !container.Seek(start)) return false;
    stored.resize(member.size);
    return container.Read(stored.data(), stored.size());
}

char LetterFor(uint32_t value) { return static_cast<char>('A' + (value & 255) % 26); }

// Creates path afresh and writes the bytes. The file is made exclusively and
// never through a link left at that path; a failed write leaves no file.
bool WriteExtractedFile(const char* path, const uint8_t* bytes, int32_t length) {
    const auto create = [path] {
        unlink(path);
        return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    };
    // The case-insensitive look-up runs for its report, as in every write-open
    // of the engine; its answer is not used: the member goes to its own path,
    // never into a file of another letter case.
    unlink(path);
    char variant[kNameBufferSize];
    const bool matched = GetNoCaseName4Input(path, variant) != 0;
    int fd = create();
    if (!matched) std::printf("ok, write mode - simply fopen now (%d)\n", fd >= 0 ? 1 : 0);
    if (fd < 0) fd = create();
    if (fd < 0) {
        std::printf("can't write to file: %s\n", path);
        return false;
    }
    bool ok = true;
    for (int32_t done = 0; ok && done < length;) {
        const ssize_t n = write(fd, bytes + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = false;
        }
    }
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(path);
        std::printf("can't write to file: %s\n", path);
    }
    return ok;
}

// Unpacks the stored bytes and writes them to the member's file, whose path
// is returned; false (and no file) when either step fails.
bool ExtractMember(const Member& member, const std::vector<uint8_t>& stored, std::string& path) {
    const auto unpacker = std::make_unique<Compressor>();
    unpacker->method = Compressor::kLzo;
    unpacker->Decompress(stored.data(), static_cast<int32_t>(stored.size()));
    const std::string directory = ExtractDirectory();
    if (unpacker->failed || directory.empty()) return false;
    path = directory + "cpk" + LetterFor(member.offset) + LetterFor(member.size) + member.name;
    return path.size() < kNameBufferSize && WriteExtractedFile(path.c_str(), unpacker->output, unpacker->outputLength);
}

}  // namespace

void SetExtractDirectory(const char* directory) { gExtractSetting = directory != nullptr ? directory : ""; }

std::string ExtractDirectory() {
    if (!gExtractSetting.empty()) return WithTrailingSlash(gExtractSetting);
    const char* fromEnvironment = std::getenv("PRESS_EXTRACT_DIR");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return WithTrailingSlash(fromEnvironment);
    return platform::DefaultExtractDirectory();
}

ArchiveHandle::ArchiveHandle() : enabled(1), archivePath{}, extractedPath{}, entries(nullptr) {}

ArchiveHandle::~ArchiveHandle() { Reset(); }

void ArchiveHandle::DeleteExtracted() {
    if (extractedPath[0] != '\0') unlink(extractedPath);
    extractedPath[0] = '\0';
}

void ArchiveHandle::Reset() {
    enabled = 1;
    DeleteExtracted();
    while (entries != nullptr) {
        ArchiveEntryNode* next = entries->next;
        delete entries;
        entries = next;
    }
    archivePath[0] = '\0';
}

void ArchiveHandle::SetContainer(const char* path) {
    Reset();
    if (path != nullptr && std::strlen(path) < sizeof archivePath) std::strcpy(archivePath, path);
}

int32_t ArchiveHandle::ResolveDataFile(const char* name, char* out) {
    DeleteExtracted();
    if (name == nullptr || name[0] == '\0') {
        out[0] = '\0';
        return 0;
    }
    // out may be name's own buffer: keep the name for the messages.
    const std::string asked(name);
    char resolved[kNameBufferSize];
    if (GetNoCaseName4Input(asked.c_str(), resolved)) {
        if (FILE* plain = OpenRegularFile(resolved)) {
            std::fclose(plain);
            std::memcpy(out, asked.c_str(), asked.size() + 1);
            return 1;
        }
    }
    if (enabled == 0) {
        std::printf("can't open(0): %s\n", asked.c_str());
        return 0;
    }
    if (archivePath[0] == '\0') {
        enabled = 0;
        std::printf("can't open(2): %s\n", asked.c_str());
        return 0;
    }
    FILE* file = nullptr;
    if (GetNoCaseName4Input(archivePath, resolved)) file = OpenRegularFileOrDirectory(resolved);
    if (file == nullptr) {
        enabled = 0;
        std::printf("can't open(1): %s\n", asked.c_str());
        return 0;
    }

    const size_t cut = asked.find_last_of("/\\");
    const std::string wanted = cut == std::string::npos ? asked : asked.substr(cut + 1);
    Container container(file);
    Member member;
    const Lookup lookup = FindMember(container, wanted, member);
    if (lookup == Lookup::kWrongTag) {
        enabled = 0;
        return 0;
    }
    std::string path;
    bool extracted = false;
    try {
        std::vector<uint8_t> stored;
        const bool readable = lookup == Lookup::kFound && ReadMember(container, member, stored);
        container.Close();
        extracted = readable && ExtractMember(member, stored, path);
    } catch (const std::bad_alloc&) {
        // Too large for the memory there is: not served, like a damaged member.
    }
    if (!extracted) {
        out[0] = '\0';
        std::printf("can't open(3): %s\n", asked.c_str());
        return 0;
    }
    std::memcpy(extractedPath, path.c_str(), path.size() + 1);
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

void SetArchiveFiles(const DynString& general, const DynString& music) {
    if (gDataArchive != nullptr) gDataArchive->SetContainer(general.CStr());
    if (gMusicArchive != nullptr) gMusicArchive->SetContainer(music.CStr());
}
