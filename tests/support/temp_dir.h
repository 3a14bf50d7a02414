// A fresh folder per test, removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test {

using Bytes = std::vector<std::uint8_t>;

// Removes a folder with everything below it. Windows deletes no read-only file, so
// there the files are made writable first.
inline void RemoveTree(const std::filesystem::path& folder) {
  std::error_code ec;
#ifdef _WIN32
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, entryError);
  }
#endif
  std::filesystem::remove_all(folder, ec);
}

class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "qv";
    for (char& c : name)
      if (c == '/') c = '_';
    static int made = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("qv-" + std::to_string(::getpid()) + "-" + name + "-" + std::to_string(made++));
    RemoveTree(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { RemoveTree(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A file name that a shell would mangle: blanks and quotes, and a backslash where
// it is not a path separator. Windows forbids double quotes in names and reads a
// backslash as a separator, so there the name has a single quote and an ampersand.
#ifdef _WIN32
inline constexpr char kAwkwardName[] = "'x' & y";
#else
inline constexpr char kAwkwardName[] = "\"x\" \\ y";
#endif

// The file name ending of programs.
#ifdef _WIN32
inline constexpr char kProgramSuffix[] = ".exe";
#else
inline constexpr char kProgramSuffix[] = "";
#endif

// Puts a built program or plugin into a test's tool folder: a link where the system
// makes them freely, a copy on Windows (links need a privilege there).
inline void LinkOrCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  std::filesystem::copy_file(from, to);
#else
  std::filesystem::create_symlink(from, to);
#endif
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::test
