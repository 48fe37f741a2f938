// Builds containers with an appended archive, for tests: some leading bytes
// (the file the archive is appended to), the members' stored bytes, the
// directory, its end byte and the "cpK" trailer. The positions of every part
// are kept so that tests can damage them one at a time.
#pragma once

#include "files/compressor.h"
#include "files/files_test_util.h"
#include "files/le_bytes.h"

#include <memory>
#include <string>
#include <vector>

namespace filestest {

struct ArchiveMember {
    std::string name;
    Bytes stored;
};

struct BuiltContainer {
    Bytes bytes;
    size_t directoryPos = 0;
    std::vector<size_t> memberPos;  // start of each member's stored bytes
    std::vector<size_t> entryPos;   // each directory entry's name-length byte

    size_t TrailerPos() const { return bytes.size() - 7; }
    size_t EntryOffsetPos(size_t i) const { return entryPos[i] + 1 + bytes[entryPos[i]]; }
    size_t EntrySizePos(size_t i) const { return EntryOffsetPos(i) + 4; }
    void Patch32(size_t pos, uint32_t value) { lebytes::Store32(bytes.data() + pos, value); }
};

// A member's stored bytes as the archive holds them: the method-1 block.
inline Bytes PackMember(const Bytes& data) {
    auto packer = std::make_unique<Compressor>();
    packer->method = Compressor::kLzo;
    packer->Compress(data.data(), static_cast<int32_t>(data.size()));
    return Bytes(packer->output, packer->output + packer->outputLength);
}

// Offsets count from the container's start, or from its end when fromEnd
// (stored as negative values).
inline BuiltContainer BuildContainer(const Bytes& prefix, const std::vector<ArchiveMember>& members,
                                     bool fromEnd = false, const std::string& tag = "cpK") {
    BuiltContainer built;
    built.bytes = prefix;
    for (const ArchiveMember& m : members) {
        built.memberPos.push_back(built.bytes.size());
        built.bytes.insert(built.bytes.end(), m.stored.begin(), m.stored.end());
    }
    built.directoryPos = built.bytes.size();
    size_t total = built.directoryPos + 1 + 7;
    for (const ArchiveMember& m : members) total += 1 + m.name.size() + 8;
    auto stored = [&](size_t pos) {
        return fromEnd ? static_cast<uint32_t>(static_cast<int64_t>(pos) - static_cast<int64_t>(total))
                       : static_cast<uint32_t>(pos);
    };
    for (size_t i = 0; i < members.size(); ++i) {
        built.entryPos.push_back(built.bytes.size());
        built.bytes.push_back(static_cast<uint8_t>(members[i].name.size()));
        built.bytes.insert(built.bytes.end(), members[i].name.begin(), members[i].name.end());
        uint8_t fields[8];
        lebytes::Store32(fields, stored(built.memberPos[i]));
        lebytes::Store32(fields + 4, static_cast<uint32_t>(members[i].stored.size()));
        built.bytes.insert(built.bytes.end(), fields, fields + 8);
    }
    built.bytes.push_back(0);
    built.bytes.insert(built.bytes.end(), tag.begin(), tag.end());
    uint8_t offset[4];
    lebytes::Store32(offset, stored(built.directoryPos));
    built.bytes.insert(built.bytes.end(), offset, offset + 4);
    return built;
}

}  // namespace filestest
