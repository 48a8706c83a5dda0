// A temporary directory for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Creates a uniquely named directory and deletes its tree at scope end; the helpers read and write
// whole files.
struct TempDir {
  std::string path;  // with no trailing '/'
  TempDir() {
    char tmpl[] = "/tmp/ruckpak-test-XXXXXX";
    char* made = mkdtemp(tmpl);
    path = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    // RUCKPAK_KEEP_TEMP keeps the directory even when set to nothing; with `ec`, a failed removal
    // doesn't throw from the destructor.
    if (!path.empty() && !std::getenv("RUCKPAK_KEEP_TEMP")) std::filesystem::remove_all(path, ec);
  }
  // A copy's destructor would delete the directory under the original.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A file that cannot be opened gives "", just like an empty one.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}
