// Directory search over one directory: the last component of the pattern is
// matched case-blind with '*' and '?'; only regular, non-hidden files.
#pragma once

#include <cstdint>
#include <string>

struct FindEntry {
  std::string name;
  int64_t size = -1;  // -1 unless sizes were asked for
};

struct FindHandle {
  void* dir = nullptr;  // DIR*
  std::string directory;
  std::string pattern;
  bool wantSize = false;
};

bool FindFirst(const std::string& pattern, FindHandle& handle, FindEntry& entry, bool wantSize = true);
bool FindNext(FindHandle& handle, FindEntry& entry);
void FindClose(FindHandle& handle);

// Case-blind '*'/'?' match of one name (exposed for tests).
bool WildcardMatch(const std::string& pattern, const std::string& name);

// Removes every file of `folder` (which ends in '/') but the one named `keep`.
void RemoveFilesIn(const std::string& folder, const std::string& keep = "");
