// Folders of the door's own and exclusive publishing of finished files.
#include "platform/Folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/Files.h"

namespace {

// Empties the folder open on fd; the entries are looked at without
// following links, so a link to elsewhere is removed, not entered.
bool EmptyFolderAt(int fd, int depth) {
  // The top folder is depth 0, so levels 0 to 32 are emptied. A folder nested deeper returns false
  // and stays, and so do the folders above it, since rmdir refuses one that is not empty.
  if (depth > 32) return false;
  // closedir also closes the descriptor it reads from, so the listing runs on a duplicate and `fd`
  // stays open for the calls by name below.
  int listFd = dup(fd);
  if (listFd < 0) return false;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return false;
  }
  // Names are gathered before anything is removed, as deleting during readdir could make it miss
  // entries.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st;
    // A skipped entry does not clear `ok`: if it is still there, the caller's removal of this
    // folder fails and reports it.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        ok = false;
        continue;
      }
      // A folder made without write permission by the program that ran in it.
      fchmod(sub, 0700);
      // The call stands before `&& ok` so that it runs even after an earlier failure, and as much
      // as possible is removed.
      ok = EmptyFolderAt(sub, depth + 1) && ok;
      close(sub);
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(fd, name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool MakeFolder(const std::string& path) { return mkdir(NormalisePath(path).c_str(), 0700) == 0; }

bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  int fd = open(NormalisePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int listFd = dup(fd);
  DIR* dir = listFd < 0 ? nullptr : fdopendir(listFd);
  if (!dir) {
    if (listFd >= 0) close(listFd);
    close(fd);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FolderEntry entry;
    entry.name = e->d_name;
    struct stat st;
    // An entry that cannot be examined is still listed, with both kinds false and size 0.
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isFile = S_ISREG(st.st_mode);
      entry.isFolder = S_ISDIR(st.st_mode);
      entry.size = static_cast<int64_t>(st.st_size);
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  close(fd);
  return true;
}

bool RemoveFolderTree(const std::string& path) {
  const std::string p = NormalisePath(path);
  struct stat st;
  // A path that is already gone counts as removed.
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(p.c_str()) == 0;
  int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  fchmod(fd, 0700);
  bool ok = EmptyFolderAt(fd, 0);
  close(fd);
  return rmdir(p.c_str()) == 0 && ok;
}

PublishResult PublishFile(const std::string& temporary, const std::string& final) {
  const std::string from = NormalisePath(temporary);
  const std::string to = NormalisePath(final);
  // link refuses an existing name, so the check and the claim are one step and two publishers
  // cannot both win.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return PublishResult::Ok;
  }
  if (errno == EEXIST) return PublishResult::NameTaken;
  // Only errors that can mean links are unsupported lead to the second way; a full disk, for
  // example, ends here.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return PublishResult::Failed;
  // No hard links here: the name is claimed empty, then the whole file is
  // renamed over the claim.
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? PublishResult::NameTaken : PublishResult::Failed;
  close(fd);
  if (rename(from.c_str(), to.c_str()) != 0) {
    // The empty claim is taken away again, or a later attempt would find the name taken.
    unlink(to.c_str());
    return PublishResult::Failed;
  }
  return PublishResult::Ok;
}
