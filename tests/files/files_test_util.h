// Small fixtures for file tests: a private scratch directory that can be made
// the working directory, and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace filestest {

using Bytes = std::vector<uint8_t>;
// The file operations report on standard output; tests compare what they print.
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Little-endian fields appended to a file being made byte by byte.
inline void PutLe16(Bytes& b, uint32_t v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); }
inline void PutLe32(Bytes& b, uint32_t v) { PutLe16(b, v & 0xFFFF), PutLe16(b, v >> 16); }

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// A directory made for one test, removed with its contents afterwards.
// Enter() makes it the working directory until the object goes away.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "press-files-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        if (!previous_.empty()) std::filesystem::current_path(previous_);
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void Enter() {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    std::vector<std::string> List(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sub.empty() ? path_ : *this / sub)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    std::string path_;
    std::filesystem::path previous_;
};

}  // namespace filestest
