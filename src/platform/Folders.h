// Folders of the door's own (made empty, listed, removed whole) and the
// publishing of a finished file under a name that nobody else holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Makes an empty folder only the door's user may enter. False when the name
// exists already or the folder cannot be made.
bool MakeFolder(const std::string& path);

struct FolderEntry {
  std::string name;
  bool isFile = false;    // a regular file (never a link)
  bool isFolder = false;  // a folder (never a link)
  int64_t size = 0;
};
// Everything in one folder but "." and "..", links included (as neither
// kind). False when it cannot be read.
bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries);

// Removes the folder and everything below it, never following a link out
// of it. True when nothing of it is left.
bool RemoveFolderTree(const std::string& path);

enum class PublishResult { Ok, NameTaken, Failed };
// Gives the whole file `temporary` the name `final` only when no file holds
// that name (an exclusive create: a hard link, or on a file system without
// links an exclusive create and a rename over it). On Ok the temporary name
// is gone; otherwise it is left for the caller to remove.
PublishResult PublishFile(const std::string& temporary, const std::string& final);
