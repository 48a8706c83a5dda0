// Directory search over one directory, normal files only: no directories, no
// devices, and no hidden files (names beginning with '.').
#include "platform/Find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// A literal pattern is served by the case-blind name look-up (which keeps the
// directory's names), not by reading the whole directory: the capture looks up
// one message file this way for every message it stores.
bool FindLiteral(FindHandle& handle, const std::string& path, FindEntry& entry) {
  std::string found = ResolveExistingPath(path);
  struct stat st;
  if (found.empty() || stat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_t slash = found.rfind('/');
  std::string name = slash == std::string::npos ? found : found.substr(slash + 1);
  if (name.empty() || name[0] == '.') return false;
  entry.name = name;
  entry.size = handle.wantSize ? static_cast<int64_t>(st.st_size) : -1;
  return true;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Iterative match with one back-track point: the last '*' seen.
  size_t p = 0, n = 0;
  size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || ToLowerAscii(pattern[p]) == ToLowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool FindFirst(const std::string& pattern, FindHandle& handle, FindEntry& entry, bool wantSize) {
  FindClose(handle);
  entry = FindEntry();
  std::string path = NormalisePath(pattern);
  size_t slash = path.rfind('/');
  handle.directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  handle.pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  handle.wantSize = wantSize;
  if (handle.pattern.empty()) return false;
  if (!HasWildcard(handle.pattern)) return FindLiteral(handle, path, entry);
  int fd = open(handle.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // The directory's letter case may differ on disk, as a file name's may.
    const std::string onDisk = ResolveDirectoryPath(handle.directory);
    if (!onDisk.empty()) fd = open(onDisk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  handle.dir = dir;
  if (FindNext(handle, entry)) return true;
  FindClose(handle);
  return false;
}

bool FindNext(FindHandle& handle, FindEntry& entry) {
  DIR* dir = static_cast<DIR*>(handle.dir);
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) continue;
    if (!WildcardMatch(handle.pattern, e->d_name)) continue;
    int64_t size = -1;
    if (e->d_type != DT_REG || handle.wantSize) {
      struct stat st;
      if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      size = static_cast<int64_t>(st.st_size);
    }
    entry.name = e->d_name;
    entry.size = handle.wantSize ? size : -1;
    return true;
  }
  return false;
}

void FindClose(FindHandle& handle) {
  if (handle.dir) closedir(static_cast<DIR*>(handle.dir));
  handle.dir = nullptr;
}

void RemoveFilesIn(const std::string& folder, const std::string& keep) {
  FindHandle handle;
  FindEntry entry;
  std::vector<std::string> names;
  if (FindFirst(folder + "*", handle, entry, false)) {
    do {
      names.push_back(entry.name);
    } while (FindNext(handle, entry));
    FindClose(handle);
  }
  for (const std::string& name : names) {
    if (name != keep) RemoveFile(folder + name);
  }
}
