// Files with sharing modes. A sharing mode is an open-file-description lock on
// one byte far past any data, so it never touches the contents and ends with
// the descriptor (a killed task frees its files). Every copy of the program on
// the host keeps to the same convention:
//   read-only, deny none : no lock
//   write, deny none     : shared lock (conflicts only with deny write)
//   deny write, any      : exclusive lock (conflicts with every writer)
#include "platform/Files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "platform/Descriptor.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

constexpr off_t kLockByte = static_cast<off_t>(1) << 62;
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kSmallReadAhead = 8 * 1024;
constexpr size_t kWriteFlushAt = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

// ---------------------------------------------------------------------------
// Case-blind names. Host files and the configuration come from a system whose
// names ignore letter case, and the capture looks up thousands of message
// files in one directory, so the last directory's names are kept.

struct DirectoryNames {
  std::string directory;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  bool valid = false;
  std::unordered_map<std::string, std::string> byFoldedName;  // lower case -> name on disk
};

DirectoryNames gDirectoryNames;

// The size that FileOpen saw in the status it takes of every file it opens,
// kept for one FileSize of that same file when it was opened for reading,
// deny none (no lock). The capture opens a stored message and asks its size
// at once, thousands of times in a run, and a status call costs as much as
// the read. Any other operation on a file forgets it, so the answer is never
// older than the open just before.
struct OpenedSize {
  const File* file = nullptr;
  int fd = -1;
  int64_t size = 0;
};

OpenedSize gOpenedSize;

void ForgetOpenedSize() { gOpenedSize = OpenedSize{}; }

std::string FoldCase(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

int64_t TimeNs(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

void ForgetDirectoryNames() { gDirectoryNames.valid = false; }

// Splits a normalised path into the directory to search ("." for a bare
// name) and the prefix to put back before a found name.
void SplitPath(const std::string& path, std::string& directory, std::string& prefix, std::string& last) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory.assign(1, '.');
    prefix.clear();
    last = path;
  } else {
    prefix = path.substr(0, slash + 1);
    directory = slash == 0 ? "/" : path.substr(0, slash);
    last = path.substr(slash + 1);
  }
}

// The name on disk that matches `last` without regard to case, or "".
std::string CaseBlindName(const std::string& directory, const std::string& last) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  DirectoryNames& names = gDirectoryNames;
  bool fresh = names.valid && names.directory == directory && names.device == st.st_dev &&
               names.inode == st.st_ino && SameTime(names.modified, st.st_mtim);
  if (!fresh) {
    names.valid = false;
    names.byFoldedName.clear();
    timespec listedAt;
    clock_gettime(CLOCK_REALTIME, &listedAt);
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "";
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      return "";
    }
    std::vector<std::string> all;
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      all.emplace_back(e->d_name);
    }
    closedir(dir);
    // Several names may fold alike; the smallest wins, whatever the order on disk.
    for (const std::string& name : all) {
      auto [it, added] = names.byFoldedName.emplace(FoldCase(name), name);
      if (!added && name < it->second) it->second = name;
    }
    // A change in the same tick of the file system's clock as the listing
    // would leave the modification time as it was, so only a directory that
    // was last changed well before the listing may be served from memory.
    constexpr int64_t kTimestampMarginNs = 100 * 1000000;
    names.directory = directory;
    names.device = st.st_dev;
    names.inode = st.st_ino;
    names.modified = st.st_mtim;
    names.valid = TimeNs(st.st_mtim) + kTimestampMarginNs < TimeNs(listedAt);
    auto it = names.byFoldedName.find(FoldCase(last));
    return it == names.byFoldedName.end() ? "" : it->second;
  }
  auto it = names.byFoldedName.find(FoldCase(last));
  return it == names.byFoldedName.end() ? "" : it->second;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The last directory whose letter case had to be found, so that the capture
// walks it once, not once for every message file in it.
struct ResolvedDirectory {
  std::string given;
  std::string onDisk;
};

ResolvedDirectory gResolvedDirectory;

// The directory, as it is to be named for a name under it: "" stays "", and
// "/" needs no separator added.
std::string PrefixOf(const std::string& directory) {
  if (directory.empty() || directory == ".") return "";
  return directory == "/" ? directory : directory + "/";
}

// ---------------------------------------------------------------------------
// Raw descriptor I/O.

ssize_t ReadSome(int fd, char* data, size_t size) {
  for (;;) {
    ssize_t r = read(fd, data, size);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

void NoteWriteFailure(File& f) {
  if (!f.writeFailed) f.writeError = errno != 0 ? errno : EIO;
  f.writeFailed = true;
}

bool FlushWrites(File& f) {
  if (f.writeBuffer.empty()) return !f.writeFailed;
  errno = 0;
  bool ok = WriteAll(f.fd, f.writeBuffer.data(), f.writeBuffer.size());
  f.writeBuffer.clear();
  if (!ok) NoteWriteFailure(f);
  return ok;
}

// Gives back bytes read ahead but not delivered, so the descriptor's position
// is the caller's position again.
bool DropReadAhead(File& f) {
  size_t unread = f.readBuffer.size() - f.readPos;
  f.readBuffer.clear();
  f.readPos = 0;
  if (unread == 0) return true;
  return lseek(f.fd, -static_cast<off_t>(unread), SEEK_CUR) >= 0;
}

// Makes at least `want` unread bytes available when the file has them.
// Returns false on a read error.
bool FillReadBuffer(File& f, size_t want) {
  if (f.readPos > 0) {
    f.readBuffer.erase(0, f.readPos);
    f.readPos = 0;
  }
  while (f.readBuffer.size() < want) {
    size_t had = f.readBuffer.size();
    f.readBuffer.resize(had + kReadChunk);
    ssize_t r = ReadSome(f.fd, f.readBuffer.data() + had, kReadChunk);
    f.readBuffer.resize(had + (r > 0 ? static_cast<size_t>(r) : 0));
    if (r < 0) return false;
    f.readAheadMetEnd = static_cast<size_t>(r) < kReadChunk;
    if (r == 0) break;
  }
  return true;
}

bool PrepareRead(File& f) {
  if (f.fd < 0 || !f.canRead) return false;
  if (!f.writeBuffer.empty() && !FlushWrites(f)) return false;
  return true;
}

// Next character of a text stream: CR LF becomes "\n", a Ctrl-Z ends the data.
// -1 at the end, -2 on a read error.
int NextTextChar(File& f) {
  if (f.atTextEnd) return -1;
  if (f.readPos >= f.readBuffer.size() && !FillReadBuffer(f, 1)) return -2;
  if (f.readPos >= f.readBuffer.size()) return -1;
  char c = f.readBuffer[f.readPos];
  if (c == kCtrlZ) {
    f.atTextEnd = true;
    return -1;
  }
  if (c == '\r') {
    if (f.readPos + 1 >= f.readBuffer.size() && !FillReadBuffer(f, 2)) return -2;
    if (f.readPos + 1 < f.readBuffer.size() && f.readBuffer[f.readPos + 1] == '\n') {
      f.readPos += 2;
      return '\n';
    }
  }
  ++f.readPos;
  return static_cast<unsigned char>(c);
}

int NextBinaryChar(File& f) {
  if (f.readPos >= f.readBuffer.size() && !FillReadBuffer(f, 1)) return -2;
  if (f.readPos >= f.readBuffer.size()) return -1;
  return static_cast<unsigned char>(f.readBuffer[f.readPos++]);
}

void ResetFile(File& f) {
  f.fd = -1;
  f.text = false;
  f.append = false;
  f.canRead = false;
  f.canWrite = false;
  f.atTextEnd = false;
  f.readBuffer.clear();
  f.readPos = 0;
  f.readAheadMetEnd = false;
  f.writeBuffer.clear();
  f.writeFailed = false;
  f.writeError = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names.

std::string NormalisePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string ResolveDirectoryPath(const std::string& path) {
  std::string directory = NormalisePath(path);
  if (directory.empty() || IsDirectory(directory)) return directory;
  if (gResolvedDirectory.given == directory && IsDirectory(gResolvedDirectory.onDisk)) {
    return gResolvedDirectory.onDisk;
  }
  // Component by component: one that does not exist as given is matched
  // case-blind in the directory found so far.
  std::string built = directory[0] == '/' ? "/" : "";
  size_t position = 0;
  while (position < directory.size()) {
    size_t slash = directory.find('/', position);
    if (slash == std::string::npos) slash = directory.size();
    const std::string part = directory.substr(position, slash - position);
    position = slash + 1;
    if (part.empty()) continue;
    std::string candidate = built + part;
    if (part != "." && part != ".." && !IsDirectory(candidate)) {
      const std::string parent =
          built.empty() ? "." : (built == "/" ? built : built.substr(0, built.size() - 1));
      const std::string found = CaseBlindName(parent, part);
      if (found.empty() || !IsDirectory(built + found)) return "";
      candidate = built + found;
    }
    built = candidate + "/";
  }
  if (built.size() > 1) built.pop_back();
  gResolvedDirectory = ResolvedDirectory{directory, built};
  return built;
}

std::string ResolveExistingPath(const std::string& path) {
  std::string p = NormalisePath(path);
  if (p.empty()) return "";
  struct stat st;
  if (stat(p.c_str(), &st) == 0) return p;
  std::string directory, prefix, last;
  SplitPath(p, directory, prefix, last);
  if (last.empty() || last == "." || last == "..") return "";
  // Directories ignore letter case too: an area directory named in AREA.DAT
  // as MSGS/ may stand on disk as msgs/.
  if (!IsDirectory(directory)) {
    directory = ResolveDirectoryPath(directory);
    if (directory.empty()) return "";
    prefix = PrefixOf(directory);
    if (lstat((prefix + last).c_str(), &st) == 0) return prefix + last;
  }
  std::string found = CaseBlindName(directory, last);
  if (found.empty()) return "";
  return prefix + found;
}

bool PathExists(const std::string& path) {
  std::string p = ResolveExistingPath(path);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t PathFileSize(const std::string& path) {
  // The name as given is looked up once; the case-blind search only when it
  // is missing. The capture asks this for every message it stores.
  std::string p = NormalisePath(path);
  struct stat st;
  if (p.empty()) return -1;
  if (stat(p.c_str(), &st) != 0) {
    p = ResolveExistingPath(path);
    if (p.empty() || stat(p.c_str(), &st) != 0) return -1;
  }
  if (!S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool DirectoryExists(const std::string& path) {
  std::string p = NormalisePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string found = ResolveExistingPath(p);
  struct stat st;
  return !found.empty() && stat(found.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CanonicalPath(const std::string& path) {
  std::string found = ResolveExistingPath(path);
  if (found.empty()) return "";
  char* real = realpath(found.c_str(), nullptr);
  if (!real) return "";
  std::string out = real;
  free(real);
  return out;
}

bool PathWritable(const std::string& path) {
  std::string found = ResolveExistingPath(path);
  return !found.empty() && access(found.c_str(), W_OK) == 0;
}

bool RemoveFile(const std::string& path) {
  std::string p = ResolveExistingPath(path);
  if (p.empty()) return false;
  bool ok = unlink(p.c_str()) == 0;
  if (ok) ForgetDirectoryNames();
  return ok;
}

bool MakeDirectory(const std::string& path) {
  std::string p = NormalisePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  if (mkdir(p.c_str(), 0777) == 0) {
    ForgetDirectoryNames();
    return true;
  }
  struct stat st;
  return errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveDirectory(const std::string& path) {
  std::string p = NormalisePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  bool ok = rmdir(p.c_str()) == 0;
  if (ok) ForgetDirectoryNames();
  return ok;
}

// ---------------------------------------------------------------------------
// Open and close.

bool FileIsOpen(const File& f) { return f.fd >= 0; }

namespace {

// Why the last open (or change of directory) that failed did, for the sysop.
std::string gLastFailure;

OpenResult Refused(OpenResult result, int errorNumber) {
  gLastFailure = result == OpenResult::SharingViolation
                     ? std::string("held by another program or line (locked)")
                     : SystemErrorText(errorNumber);
  return result;
}

}  // namespace

std::string LastFileFailure() { return gLastFailure; }

std::string SystemErrorText(int errorNumber) {
  char buffer[256];
  // The GNU form: the text may be a static string rather than the buffer.
  const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
  return text ? std::string(text) : Format("error %d", errorNumber);
}

OpenResult FileOpen(File& f, const std::string& path, const FileMode& mode) {
  if (f.fd >= 0) FileClose(f);
  ResetFile(f);
  ForgetOpenedSize();
  std::string name = NormalisePath(path);
  if (name.empty()) return Refused(OpenResult::NotFound, ENOENT);

  bool wantRead = mode.access != FileAccess::Append;
  bool wantWrite = mode.access != FileAccess::Read;
  short lockType = F_UNLCK;
  if (mode.share == FileShare::DenyWrite) {
    lockType = F_WRLCK;
  } else if (wantWrite) {
    lockType = F_RDLCK;
  }
  // The kernel grants a shared lock only on a descriptor open for reading and
  // an exclusive one only on one open for writing.
  bool needRead = wantRead || lockType == F_RDLCK;
  bool needWrite = wantWrite || lockType == F_WRLCK;

  // O_NONBLOCK keeps an open of a FIFO from waiting for a writer; it is
  // cleared again below for anything but a regular file.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= needWrite ? (needRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (mode.access == FileAccess::Append) flags |= O_APPEND;
  // A private work file is never reached through a symbolic link, and a new
  // one is readable by its owner alone.
  if (mode.privateFile) flags |= O_NOFOLLOW;
  const mode_t permissions = mode.privateFile ? 0600 : 0666;
  auto openAs = [&](const std::string& n, int extra) {
    int d = open(n.c_str(), flags | extra, permissions);
    if (d < 0 && (errno == EACCES || errno == EROFS) && mode.access == FileAccess::Read &&
        lockType == F_WRLCK) {
      // A file nobody may write cannot be written by another task either; a
      // shared lock still keeps out a task that holds it denying write.
      d = open(n.c_str(), (flags & ~O_ACCMODE) | O_RDONLY | extra, permissions);
      if (d >= 0) lockType = F_RDLCK;
    }
    return d;
  };
  // A new file is made only where nothing stands, not even a dangling link;
  // a file made by another task meanwhile is opened as it is. One made here
  // is empty and is not cut to nothing again: on ext4 a file truncated to
  // nothing is written back as soon as it is closed, which a capture file
  // of many megabytes then pays for at its close.
  bool made = false;
  auto create = [&](const std::string& n) {
    int d = openAs(n, O_CREAT | O_EXCL);
    made = d >= 0;
    if (d < 0 && errno == EEXIST) d = openAs(n, 0);
    if (d >= 0) ForgetDirectoryNames();
    return d;
  };
  // A link, or a second name of another file, standing where a private work
  // file is wanted is removed and a new file made in its place.
  auto replace = [&](const std::string& n) {
    if (unlink(n.c_str()) != 0) return -1;
    ForgetDirectoryNames();
    return mode.create ? create(n) : (errno = ENOENT, -1);
  };
  // The name as given first; then a case-blind match of its last component;
  // only when there is none is a new file made under the name as given.
  int fd = openAs(name, 0);
  if (fd < 0 && errno == ENOENT && mode.exactName && mode.create) fd = create(name);
  if (fd < 0 && errno == ENOENT) {
    std::string directory, prefix, last;
    SplitPath(name, directory, prefix, last);
    // A directory on the way whose letter case differs on disk is found
    // like a file name, and the name is tried again under it.
    if (!IsDirectory(directory)) {
      const std::string onDisk = ResolveDirectoryPath(directory);
      if (!onDisk.empty()) {
        directory = onDisk;
        prefix = PrefixOf(onDisk);
        name = prefix + last;
        fd = openAs(name, 0);
      }
    }
    if (fd < 0 && errno == ENOENT) {
      std::string found = last.empty() ? "" : CaseBlindName(directory, last);
      if (!found.empty()) {
        name = prefix + found;
        fd = openAs(name, 0);
      } else if (mode.create) {
        fd = create(name);
      } else {
        errno = ENOENT;
      }
    }
  }
  if (fd < 0 && errno == ELOOP && mode.privateFile) fd = replace(name);
  if (fd >= 0 && mode.privateFile) {
    struct stat linked;
    if (fstat(fd, &linked) == 0 && S_ISREG(linked.st_mode) && linked.st_nlink > 1) {
      close(fd);
      fd = replace(name);
    } else if (fd >= 0 && (linked.st_mode & 077) != 0 && mode.access != FileAccess::Read) {
      fchmod(fd, 0600);
    }
  }
  if (fd < 0) {
    int e = errno;
    return Refused((e == ENOENT || e == ENOTDIR) ? OpenResult::NotFound : OpenResult::Failed, e);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    return Refused(OpenResult::Failed, e);
  }
  if (!S_ISREG(st.st_mode)) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
      const int e = errno;
      close(fd);
      return Refused(OpenResult::Failed, e);
    }
  }
  if (lockType != F_UNLCK) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = lockType;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockByte;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      int e = errno;
      close(fd);
      return Refused((e == EAGAIN || e == EACCES) ? OpenResult::SharingViolation : OpenResult::Failed, e);
    }
  }
  if (mode.truncate && wantWrite && !made && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    const int e = errno;
    close(fd);
    return Refused(OpenResult::Failed, e);
  }
  f.fd = fd;
  f.text = mode.text;
  f.append = mode.access == FileAccess::Append;
  f.canRead = wantRead;
  f.canWrite = wantWrite;
  // Only without a lock: a file taken denying write may have been written
  // between the status and the lock.
  if (mode.access == FileAccess::Read && lockType == F_UNLCK && S_ISREG(st.st_mode)) {
    gOpenedSize = OpenedSize{&f, fd, static_cast<int64_t>(st.st_size)};
  }
  return OpenResult::Ok;
}

namespace {

// O_NONBLOCK keeps a FIFO under the name from holding the capture up: its
// open does not wait for a writer and its read does not wait for data.
constexpr int kReadOnceFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

OpenResult ReadOpenedOnce(int fd, void* buffer, size_t size, size_t& got) {
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? OpenResult::NotFound : OpenResult::Failed;
  ssize_t r;
  do {
    r = read(fd, buffer, size);
  } while (r < 0 && errno == EINTR);
  close(fd);
  // A directory reads EISDIR: it fails, as an open of one does.
  if (r < 0) return OpenResult::Failed;
  got = static_cast<size_t>(r);
  return OpenResult::Ok;
}

// A name that was not found as given, looked for again: its directory and
// then the file itself in another letter case. -1 with errno ENOENT when
// neither is there.
int OpenMissedName(const std::string& name) {
  std::string directory, prefix, last;
  SplitPath(name, directory, prefix, last);
  int fd = -1;
  // The directory's letter case may differ on disk, as the file's may.
  if (!IsDirectory(directory)) {
    directory = ResolveDirectoryPath(directory);
    if (directory.empty()) {
      errno = ENOENT;
      return -1;
    }
    prefix = PrefixOf(directory);
    fd = open((prefix + last).c_str(), kReadOnceFlags);
  }
  if (fd < 0) {
    std::string found = last.empty() ? "" : CaseBlindName(directory, last);
    if (found.empty()) {
      errno = ENOENT;
      return -1;
    }
    fd = open((prefix + found).c_str(), kReadOnceFlags);
  }
  return fd;
}

}  // namespace

OpenResult FileReadOnce(const std::string& path, void* buffer, size_t size, size_t& got) {
  got = 0;
  std::string name = NormalisePath(path);
  if (name.empty()) return OpenResult::NotFound;
  int fd = open(name.c_str(), kReadOnceFlags);
  if (fd < 0 && errno == ENOENT) fd = OpenMissedName(name);
  return ReadOpenedOnce(fd, buffer, size, got);
}

bool WriteNewFileOnce(const std::string& path, const void* data, size_t size, int& error) {
  error = 0;
  const std::string name = NormalisePath(path);
  const int fd =
      name.empty() ? -1 : open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = name.empty() ? ENOENT : errno;
    return false;
  }
  ForgetDirectoryNames();
  errno = 0;
  bool ok = WriteAll(fd, data, size);
  if (!ok) error = errno != 0 ? errno : EIO;
  if (close(fd) != 0 && errno != EINTR && ok) {
    ok = false;
    error = errno;
  }
  return ok;
}

void NameFolderOpen(NameFolder& folder, const std::string& start) {
  NameFolderClose(folder);
  folder.start = NormalisePath(start);
  const size_t slash = folder.start.rfind('/');
  folder.leafStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : folder.start.substr(0, slash);
  folder.fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void NameFolderClose(NameFolder& folder) {
  if (folder.fd >= 0) close(folder.fd);
  folder.fd = -1;
}

OpenResult FileReadOnceIn(const NameFolder& folder, const std::string& rest, void* buffer, size_t size,
                          size_t& got) {
  got = 0;
  if (folder.fd < 0) return FileReadOnce(folder.start + rest, buffer, size, got);
  std::string leaf(folder.start, folder.leafStart);
  leaf += rest;
  int fd = openat(folder.fd, leaf.c_str(), kReadOnceFlags);
  if (fd < 0 && errno == ENOENT) fd = OpenMissedName(folder.start + rest);
  return ReadOpenedOnce(fd, buffer, size, got);
}

OpenResult FileOpenRetry(File& f, const std::string& path, const FileMode& mode, int maxWaitMs) {
  constexpr int kStepMs = 25;
  const int64_t start = ProcessClockMs();
  for (;;) {
    OpenResult r = FileOpen(f, path, mode);
    if (r != OpenResult::SharingViolation) return r;
    int64_t waited = ProcessClockMs() - start;
    if (waited >= maxWaitMs) return r;
    SleepMs(maxWaitMs - waited < kStepMs ? maxWaitMs - waited : kStepMs);
  }
}

bool FileClose(File& f) {
  ForgetOpenedSize();
  if (f.fd < 0) return false;
  bool ok = FlushWrites(f);
  if (close(f.fd) != 0 && errno != EINTR) ok = false;
  ResetFile(f);
  return ok;
}

// ---------------------------------------------------------------------------
// Reading.

int64_t FileRead(File& f, void* data, size_t size) {
  ForgetOpenedSize();
  if (!PrepareRead(f)) return -1;
  char* out = static_cast<char*>(data);
  size_t done = 0;
  if (f.text) {
    while (done < size) {
      int c = NextTextChar(f);
      if (c == -2) return done > 0 ? static_cast<int64_t>(done) : -1;
      if (c < 0) break;
      out[done++] = static_cast<char>(c);
    }
    return static_cast<int64_t>(done);
  }
  size_t buffered = f.readBuffer.size() - f.readPos;
  if (buffered > 0) {
    size_t n = buffered < size ? buffered : size;
    std::memcpy(out, f.readBuffer.data() + f.readPos, n);
    f.readPos += n;
    done = n;
  }
  // What was read ahead up to the end of the file is all there is for now; a
  // later call reads again, in case the file has grown.
  if (done == size || (done > 0 && f.readAheadMetEnd)) return static_cast<int64_t>(done);
  if (size - done >= kReadChunk) {
    // A large read goes straight into the caller's memory. A short read of a
    // regular file is its end, so a whole-file read costs one call.
    while (done < size) {
      size_t asked = size - done;
      ssize_t r = ReadSome(f.fd, out + done, asked);
      if (r < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
      done += static_cast<size_t>(r);
      if (static_cast<size_t>(r) < asked) break;
    }
    return static_cast<int64_t>(done);
  }
  f.readBuffer.clear();
  f.readPos = 0;
  // A small read is read ahead only a little: such reads are records reached
  // by a seek (AREA.DAT, a lastread word) or a whole small file (a stored
  // message). What was asked goes straight into the caller's memory and only
  // the bytes read ahead are kept, so nothing is cleared or copied twice.
  size_t asked = size - done;
  char ahead[kSmallReadAhead];
  iovec parts[2] = {{out + done, asked}, {ahead, sizeof ahead}};
  ssize_t r;
  do {
    r = readv(f.fd, parts, 2);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
  size_t got = static_cast<size_t>(r);
  f.readAheadMetEnd = got < asked + sizeof ahead;
  if (got > asked) f.readBuffer.assign(ahead, got - asked);
  done += std::min(got, asked);
  return static_cast<int64_t>(done);
}

size_t FileReadUpTo(File& f, void* data, size_t size) {
  uint8_t* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    int64_t n = FileRead(f, out + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool FileReadLine(File& f, std::string& line, size_t maxChars) {
  ForgetOpenedSize();
  line.clear();
  if (!PrepareRead(f) || maxChars == 0) return false;
  while (line.size() < maxChars) {
    // Ordinary characters already read ahead go in as one run; a line end,
    // a CR or a Ctrl-Z (text mode) is taken one at a time below.
    if (!f.atTextEnd && f.readPos < f.readBuffer.size()) {
      const char* from = f.readBuffer.data() + f.readPos;
      size_t room = std::min(f.readBuffer.size() - f.readPos, maxChars - line.size());
      size_t run = 0;
      if (f.text) {
        while (run < room && from[run] != '\n' && from[run] != '\r' && from[run] != kCtrlZ) ++run;
      } else {
        const void* nl = std::memchr(from, '\n', room);
        run = nl ? static_cast<size_t>(static_cast<const char*>(nl) - from) : room;
      }
      if (run > 0) {
        line.append(from, run);
        f.readPos += run;
        continue;
      }
    }
    int c = f.text ? NextTextChar(f) : NextBinaryChar(f);
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// `through`: the piece is to be on its way before the call returns, so with
// nothing gathered before it it goes out as it is, without a copy.
bool WritePiece(File& f, const void* data, size_t size, bool through) {
  ForgetOpenedSize();
  if (f.fd < 0 || !f.canWrite || f.writeFailed) return false;
  if (!f.append && f.readBuffer.size() > 0 && !DropReadAhead(f)) return false;
  f.readBuffer.clear();
  f.readPos = 0;
  f.atTextEnd = false;
  const char* in = static_cast<const char*>(data);
  if (f.text) {
    // Room for the piece as if every character were a line feed, filled in
    // place and cut to what was written.
    const char* end = in + size;
    size_t at = f.writeBuffer.size();
    f.writeBuffer.resize(at + 2 * size);
    char* to = f.writeBuffer.data() + at;
    while (in < end) {
      const char* nl = static_cast<const char*>(std::memchr(in, '\n', static_cast<size_t>(end - in)));
      const char* stop = nl ? nl : end;
      std::memcpy(to, in, static_cast<size_t>(stop - in));
      to += stop - in;
      if (nl) {
        *to++ = '\r';
        *to++ = '\n';
      }
      in = nl ? nl + 1 : end;
    }
    f.writeBuffer.resize(static_cast<size_t>(to - f.writeBuffer.data()));
  } else if (f.writeBuffer.empty() && (through || size >= kWriteFlushAt)) {
    errno = 0;
    if (!WriteAll(f.fd, in, size)) {
      NoteWriteFailure(f);
      return false;
    }
    return true;
  } else {
    f.writeBuffer.append(in, size);
  }
  if (f.writeBuffer.size() >= kWriteFlushAt) return FlushWrites(f);
  return true;
}

}  // namespace

bool FileWrite(File& f, const void* data, size_t size) { return WritePiece(f, data, size, false); }

bool FileWrite(File& f, const std::string& text) { return FileWrite(f, text.data(), text.size()); }

bool FileWriteThrough(File& f, const void* data, size_t size) {
  // The binary path: a piece after gathered output joins it, and both go
  // out in one write.
  const bool text = f.text;
  f.text = false;
  bool ok = WritePiece(f, data, size, true);
  f.text = text;
  return ok && FileFlush(f);
}

bool FileFlush(File& f) {
  ForgetOpenedSize();
  if (f.fd < 0) return false;
  return FlushWrites(f);
}

// ---------------------------------------------------------------------------
// Positions. They are byte positions in the file, in text mode too.

bool FileSeek(File& f, int64_t position) {
  ForgetOpenedSize();
  if (f.fd < 0 || position < 0) return false;
  bool ok = FlushWrites(f);
  f.readBuffer.clear();
  f.readPos = 0;
  f.atTextEnd = false;
  if (lseek(f.fd, static_cast<off_t>(position), SEEK_SET) < 0) return false;
  return ok;
}

int64_t FileTell(File& f) {
  ForgetOpenedSize();
  if (f.fd < 0) return -1;
  if (!FlushWrites(f)) return -1;
  off_t at = lseek(f.fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  return static_cast<int64_t>(at) - static_cast<int64_t>(f.readBuffer.size() - f.readPos);
}

bool FileTruncate(File& f, int64_t size) {
  ForgetOpenedSize();
  if (f.fd < 0 || size < 0 || !f.canWrite) return false;
  if (!FlushWrites(f)) return false;
  f.readBuffer.clear();
  f.readPos = 0;
  return ftruncate(f.fd, static_cast<off_t>(size)) == 0;
}

int64_t FileSize(File& f) {
  if (f.fd < 0) return -1;
  // Right after the open, the open's own status answers: nothing of this
  // process can have changed a file it opened for reading only, and nothing
  // orders this question against another task's writes.
  if (gOpenedSize.file == &f && gOpenedSize.fd == f.fd) {
    int64_t size = gOpenedSize.size;
    ForgetOpenedSize();
    return size;
  }
  if (!FlushWrites(f)) return -1;
  struct stat st;
  if (fstat(f.fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// ---------------------------------------------------------------------------
// Working directory.

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
}

std::string FullPath(const std::string& name) {
  const std::string p = NormalisePath(name);
  if (!p.empty() && p[0] == '/') return p;
  return CurrentDirectory() + "/" + p;
}

bool ChangeDirectory(const std::string& path) {
  std::string p = NormalisePath(path);
  if (p.empty()) {
    gLastFailure = SystemErrorText(ENOENT);
    return false;
  }
  if (chdir(p.c_str()) == 0) return true;
  const int error = errno;
  const std::string onDisk = ResolveDirectoryPath(p);
  if (!onDisk.empty() && chdir(onDisk.c_str()) == 0) return true;
  gLastFailure = SystemErrorText(error);
  return false;
}

std::string ExecutableDirectory(const char* argv0) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  std::string exe;
  if (n > 0 && static_cast<size_t>(n) < buffer.size() - 1) {
    exe.assign(buffer.data(), static_cast<size_t>(n));
  } else if (argv0 && *argv0) {
    // A host that starts the program through the PATH passes a bare name.
    std::string given = NormalisePath(argv0);
    exe = given.find('/') == std::string::npos ? FindProgram(given) : given;
    if (!exe.empty() && exe[0] != '/') exe = CurrentDirectory() + "/" + exe;
  }
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return CurrentDirectory() + "/";
  return exe.substr(0, slash + 1);
}
