// Files with the sharing modes of the host's file system, emulated with
// open-file-description locks on one byte far past any data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Append writes only, and always at the end of the file (whatever another
// task wrote meanwhile); Read never writes.
enum class FileAccess { Read, ReadWrite, Append };
enum class FileShare { DenyNone, DenyWrite };

struct FileMode {
  FileAccess access = FileAccess::Read;
  bool text = false;      // "\n" <-> CR LF, reads end at Ctrl-Z
  bool create = false;    // create when missing (case-blind match first)
  bool truncate = false;  // truncate once the lock is held (write access only)
  FileShare share = FileShare::DenyNone;
  // A work file that holds callers' mail: made with mode 0600, and a
  // symbolic link or a second name standing under the name is replaced by a
  // new file (or, without create, the open fails), never followed.
  bool privateFile = false;
  // A name of the door's own making (a temporary file): with create, a
  // missing name is made as given at once, with no search for it in another
  // letter case, which would read the whole folder each time.
  bool exactName = false;
};

// NotFound: no such name (nor a case-blind match) and no create asked for, or a
// directory on the way is missing. Failed: any other refusal, a directory
// under the name included.
enum class OpenResult { Ok, NotFound, SharingViolation, Failed };

// One open file. Reads are served from an internal buffer and writes are
// gathered; both are made good before a seek, a tell, a flush and a close.
struct File {
  int fd = -1;
  bool text = false;
  bool append = false;
  bool canRead = false;  // the caller's access, whatever the descriptor allows
  bool canWrite = false;
  bool atTextEnd = false;  // a Ctrl-Z was met in text mode
  std::string readBuffer;
  size_t readPos = 0;
  bool readAheadMetEnd = false;  // the last read-ahead came back short: end of file
  std::string writeBuffer;
  bool writeFailed = false;
  int writeError = 0;  // the system's error number of the first failed write
};

bool FileIsOpen(const File& f);
OpenResult FileOpen(File& f, const std::string& path, const FileMode& mode);
// The system's reason for the last FileOpen or ChangeDirectory that failed
// ("No such file or directory"), for a line to the sysop.
std::string LastFileFailure();
// The system's text for an error number.
std::string SystemErrorText(int errorNumber);
// Retries a sharing violation for up to maxWaitMs before giving up.
OpenResult FileOpenRetry(File& f, const std::string& path, const FileMode& mode, int maxWaitMs);
bool FileClose(File& f);  // false when gathered output could not be written

// Binary: raw bytes. Text: CR LF becomes "\n", a Ctrl-Z ends the data.
// Returns the bytes delivered (0 at end), or -1 on an error.
int64_t FileRead(File& f, void* data, size_t size);
// Reads until size bytes are in or the data ends: a record or a block
// whole, or as much of it as the file holds. Returns the bytes read.
size_t FileReadUpTo(File& f, void* data, size_t size);
// Like fgets: at most maxChars characters, up to and including "\n".
// False at end of data with nothing read.
bool FileReadLine(File& f, std::string& line, size_t maxChars);
// Text mode turns "\n" into CR LF. False on failure.
bool FileWrite(File& f, const void* data, size_t size);
bool FileWrite(File& f, const std::string& text);
bool FileFlush(File& f);
// Writes the bytes as they are, in text mode too, after whatever was
// gathered, and at once: for a piece whose line ends are already CR LF and
// that must be on disk before the next. False on failure.
bool FileWriteThrough(File& f, const void* data, size_t size);
bool FileSeek(File& f, int64_t position);
int64_t FileTell(File& f);
int64_t FileSize(File& f);
// Cuts the file to `size` bytes (what was gathered is written first). False
// on failure.
bool FileTruncate(File& f, int64_t size);

// A file read once, whole, from its start, without a File: opened for
// reading (deny none), read with one system call (a plain read: a gathered
// one costs more in the kernel) into `buffer`, and closed. `got` is what
// the read delivered, so a short file tells its size without a status
// call. Failed also when the name is a directory or the read is refused.
OpenResult FileReadOnce(const std::string& path, void* buffer, size_t size, size_t& got);
// Its twin for writing: a file of the door's own making, written whole in
// one go, made new under the name as given (mode 0600, never through a
// link; no lock and no case-blind search, as nobody else knows the name
// yet), written and closed. False with the system's error number when it
// cannot be made or written; EEXIST when the name is taken already.
bool WriteNewFileOnce(const std::string& path, const void* data, size_t size, int& error);

// The folder of many names that share one start (a folder and perhaps the
// first characters of a file name), held open so that each name is looked
// up from the folder and not walked from the root again.
struct NameFolder {
  int fd = -1;           // the folder, or -1: every name goes by its whole path
  std::string start;     // the shared start, normalised
  size_t leafStart = 0;  // where the file name begins in `start`
};
// Opens the folder `start` names up to its last separator. A folder that
// cannot be opened as given leaves fd at -1.
void NameFolderOpen(NameFolder& folder, const std::string& start);
void NameFolderClose(NameFolder& folder);
// FileReadOnce of the start followed by `rest` (which holds no separator),
// with the same results. A name the folder does not hold as given is
// looked for as FileReadOnce looks for it, in another letter case too.
OpenResult FileReadOnceIn(const NameFolder& folder, const std::string& rest, void* buffer, size_t size,
                          size_t& got);

// Name operations with the case-blind fallback of the last component.
// A '\' in a name is taken as '/'.
std::string NormalisePath(const std::string& path);
std::string ResolveExistingPath(const std::string& path);  // "" when nothing matches
// A directory, each component that does not exist as given matched without
// regard to letter case; "" when one has no match.
std::string ResolveDirectoryPath(const std::string& path);
bool PathExists(const std::string& path);       // regular file
int64_t PathFileSize(const std::string& path);  // -1 when absent
bool RemoveFile(const std::string& path);
// A directory: made when missing (true when it exists afterwards), and
// removed when empty.
bool MakeDirectory(const std::string& path);
bool RemoveDirectory(const std::string& path);
// A directory, with the same case-blind fallback (a trailing '/' is allowed).
bool DirectoryExists(const std::string& path);
// The path with every symbolic link followed ("" when it does not exist):
// which program a name on the PATH really is.
std::string CanonicalPath(const std::string& path);
// Whether this process may write the file or directory, from its permissions;
// nothing is written. False when it does not exist.
bool PathWritable(const std::string& path);

// Working directory.
std::string CurrentDirectory();  // without trailing '/'
// The name as a full path, for telling the sysop which file is meant.
std::string FullPath(const std::string& name);
bool ChangeDirectory(const std::string& path);
std::string ExecutableDirectory(const char* argv0);  // with trailing '/'
