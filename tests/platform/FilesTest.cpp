/*
 * Runs the file layer against real files in a temporary folder: sharing between tasks, retrying,
 * text and binary transfer, positions, and case-blind names. A forked process plays the other task
 * where locks matter, and it reports over a pipe before the test goes on, so the order of the
 * opens is fixed. Fixtures are written and results read back by the harness helpers, not through
 * the File under test. File contents are therefore mostly compared after FileClose, when gathered
 * writes have reached the file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "harness/TempDir.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

// Create, truncate and text are off unless asked for, so a test that needs a file normally writes
// it first. exactName keeps its default here, and the test that needs it sets it itself.
FileMode Mode(FileAccess access, FileShare share, bool create = false, bool truncate = false,
              bool text = false) {
  FileMode m;
  m.access = access;
  m.share = share;
  m.create = create;
  m.truncate = truncate;
  m.text = text;
  return m;
}

// Another task holding a file: a forked process opens it and keeps it open
// until Release. Locks belong to open file descriptions, so the holder must
// be a separate open, and a separate process is the case that matters.
struct OtherTask {
  // In both pid and release, -1 means there is nothing left to wait for or close.
  pid_t pid = -1;
  int release = -1;
  // Stays Failed until the child reports, so a pipe or fork that fails is caught by the test's
  // check of opened.
  OpenResult opened = OpenResult::Failed;

  // Returns after the child has tried its open and sent the result as one byte. From then on the
  // child's lock, if it got one, is held until Release.
  OtherTask(const std::string& path, const FileMode& mode) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    pid = fork();
    if (pid == 0) {
      // The child has to give up its copy of done[1]: while any write end is open, its read on
      // done[0] could not see the end of the pipe, and Release would wait for ever.
      close(ready[0]);
      close(done[1]);
      File f;
      char r = static_cast<char>(FileOpen(f, path, mode));
      if (write(ready[1], &r, 1) != 1) _exit(1);
      char c;
      // Nothing is ever written to this pipe. The read blocks until the parent closes its end and
      // then returns 0; a negative result, such as an interrupted call, is tried again.
      while (read(done[0], &c, 1) < 0) {
      }
      FileClose(f);
      // _exit skips the exit handlers and the output buffers copied from the test program, which
      // would otherwise run or be flushed twice.
      _exit(0);
    }
    // With the parent's write end closed, a child that dies before reporting gives a read of 0
    // here instead of a hang.
    close(ready[1]);
    close(done[0]);
    release = done[1];
    char r = 0;
    if (read(ready[0], &r, 1) == 1) opened = static_cast<OpenResult>(r);
    close(ready[0]);
  }
  // Waits for the child to end, so its locks are gone when this returns. The fields are reset,
  // which lets the destructor call it again after a test already has.
  void Release() {
    if (release >= 0) close(release);
    release = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~OtherTask() { Release(); }
};

struct SharingCase {
  const char* what;
  FileMode holder;
  FileMode opener;
  // The result expected while the holder has the file open. Once it has let go, the same open must
  // succeed in every case.
  OpenResult whileHeld;
};

// An open is refused when one side denies writing and the other may write, whichever came first.
// Denying write does not shut out plain readers, and writers that deny nothing get along.
TEST(FilesTest, SharingModesAgainstAnotherTask) {
  const FileAccess R = FileAccess::Read, RW = FileAccess::ReadWrite, A = FileAccess::Append;
  const FileShare N = FileShare::DenyNone, W = FileShare::DenyWrite;
  const SharingCase cases[] = {
      {"deny write against a deny-none writer", Mode(RW, N), Mode(R, W), OpenResult::SharingViolation},
      {"writer against a deny-write reader", Mode(R, W), Mode(RW, N), OpenResult::SharingViolation},
      {"appender against a deny-write holder", Mode(RW, W), Mode(A, N), OpenResult::SharingViolation},
      {"deny write against deny write", Mode(RW, W), Mode(RW, W), OpenResult::SharingViolation},
      {"plain reader against a deny-write holder", Mode(RW, W), Mode(R, N), OpenResult::Ok},
      {"two deny-none writers", Mode(RW, N), Mode(RW, N), OpenResult::Ok},
      {"two appenders", Mode(A, N), Mode(A, N), OpenResult::Ok},
      {"deny write against a plain reader", Mode(R, N), Mode(RW, W), OpenResult::Ok},
  };
  TempDir dir;
  std::string path = dir / "shared.dat";
  WriteWholeFile(path, "data");
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.what);
    OtherTask other(path, c.holder);
    ASSERT_EQ(other.opened, OpenResult::Ok);
    File f;
    EXPECT_EQ(FileOpen(f, path, c.opener), c.whileHeld);
    FileClose(f);
    other.Release();
    // The same open again with the holder gone, which shows that the refusal came from the sharing
    // and not from the mode or the path.
    EXPECT_EQ(FileOpen(f, path, c.opener), OpenResult::Ok);
    FileClose(f);
  }
}

TEST(FilesTest, TwoDenyNoneWritersBothLand) {
  TempDir dir;
  std::string path = dir / "slots.dat";
  WriteWholeFile(path, "................");
  OtherTask other(path, Mode(FileAccess::ReadWrite, FileShare::DenyNone));
  ASSERT_EQ(other.opened, OpenResult::Ok);
  File a, b;
  ASSERT_EQ(FileOpen(a, path, Mode(FileAccess::ReadWrite, FileShare::DenyNone)), OpenResult::Ok);
  ASSERT_EQ(FileOpen(b, path, Mode(FileAccess::ReadWrite, FileShare::DenyNone)), OpenResult::Ok);
  ASSERT_TRUE(FileSeek(a, 2));
  ASSERT_TRUE(FileWrite(a, std::string("AA")));
  // b was opened before a's bytes reached the file. Its close must write just its own two bytes at
  // 10; writing back a whole block read earlier would wipe out the "AA" at 2.
  ASSERT_TRUE(FileSeek(b, 10));
  ASSERT_TRUE(FileWrite(b, std::string("BB")));
  EXPECT_TRUE(FileClose(a));
  EXPECT_TRUE(FileClose(b));
  EXPECT_EQ(ReadWholeFile(path), "..AA......BB....");
}

// The sharing check has to come before the truncation. Emptying the file as part of the system's
// open call would destroy the records even though the open is then refused.
TEST(FilesTest, TruncatingOpenRefusedByALockKeepsTheData) {
  TempDir dir;
  std::string path = dir / "callers.usr";
  WriteWholeFile(path, "precious records");
  OtherTask other(path, Mode(FileAccess::ReadWrite, FileShare::DenyWrite));
  ASSERT_EQ(other.opened, OpenResult::Ok);
  File f;
  EXPECT_EQ(FileOpen(f, path, Mode(FileAccess::ReadWrite, FileShare::DenyNone, true, true)),
            OpenResult::SharingViolation);
  EXPECT_EQ(ReadWholeFile(path), "precious records");
  other.Release();
  ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::ReadWrite, FileShare::DenyNone, true, true)), OpenResult::Ok);
  FileClose(f);
  EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(FilesTest, RetryWaitsForTheOtherTaskAndGivesUpAtTheLimit) {
  TempDir dir;
  std::string path = dir / "log";
  WriteWholeFile(path, "");
  // An appender that denies writing conflicts with a second one like itself, so this single mode
  // serves both the holder and the waiting open.
  FileMode denyWrite = Mode(FileAccess::Append, FileShare::DenyWrite);
  {
    OtherTask other(path, denyWrite);
    ASSERT_EQ(other.opened, OpenResult::Ok);
    File f;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FileOpenRetry(f, path, denyWrite, 200), OpenResult::SharingViolation);
    auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound is a little under the 200 ms limit to allow for timer rounding; the upper
    // one is generous so that a busy machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
  }
  // The holder lets go while the open is being retried.
  pid_t pid = fork();
  // The child holds the file for about 150 ms and the parent starts 50 ms in, so the first
  // attempts should meet the lock and a later one get through, well within 3000 ms.
  if (pid == 0) {
    File held;
    if (FileOpen(held, path, denyWrite) != OpenResult::Ok) _exit(1);
    usleep(150 * 1000);
    // Leaves without FileClose: the system closes the descriptor when the process ends, and that
    // releases the lock.
    _exit(0);
  }
  usleep(50 * 1000);
  File f;
  EXPECT_EQ(FileOpenRetry(f, path, denyWrite, 3000), OpenResult::Ok);
  FileClose(f);
  waitpid(pid, nullptr, 0);
  // Only a sharing violation is retried.
  EXPECT_EQ(FileOpenRetry(f, dir / "absent", denyWrite, 3000), OpenResult::NotFound);
}

TEST(FilesTest, ReadAccessNeverWritesEvenWhenTheLockNeedsAWritableDescriptor) {
  TempDir dir;
  std::string path = dir / "area.dat";
  WriteWholeFile(path, "abc");
  File f;
  // The last argument asks for truncation. With read access it must have no effect, even if the
  // descriptor underneath could write, so "abc" has to survive both this open and the write below.
  ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::Read, FileShare::DenyWrite, false, true)), OpenResult::Ok);
  EXPECT_FALSE(FileWrite(f, std::string("xyz")));
  FileClose(f);
  EXPECT_EQ(ReadWholeFile(path), "abc");
  // A file nobody may write still opens for reading, denying write.
  chmod(path.c_str(), 0444);
  // The superuser may write to the file in spite of its 0444 mode, so this part is skipped when
  // access still reports it writable.
  if (access(path.c_str(), W_OK) != 0) {
    ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::Read, FileShare::DenyWrite)), OpenResult::Ok);
    char buffer[8];
    EXPECT_EQ(FileRead(f, buffer, sizeof buffer), 3);
    FileClose(f);
  }
}

TEST(FilesTest, TextModeWritesCrLfAndReadsUpToCtrlZ) {
  TempDir dir;
  std::string path = dir / "RckMsgs.txt";
  File f;
  // The three flags are create, truncate and text. In text mode '\n' is stored as CR LF, so the 18
  // characters written below become 20 bytes.
  ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::ReadWrite, FileShare::DenyNone, true, true, true)),
            OpenResult::Ok);
  ASSERT_TRUE(FileWrite(f, std::string("line one\nline two\n")));
  ASSERT_TRUE(FileClose(f));
  EXPECT_EQ(ReadWholeFile(path), "line one\r\nline two\r\n");

  // A lone CR stays; a CR LF split across the read-ahead boundary still pairs.
  std::string big(65535, 'x');
  // Ctrl-Z, byte 0x1A, ends the text for a reader in text mode, so "trailing" is in the file but
  // must not be delivered.
  WriteWholeFile(path, "a\r\nb\rc\r\n" + big + "\r\nend\x1Atrailing");
  ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::Read, FileShare::DenyNone, false, false, true)),
            OpenResult::Ok);
  std::string got;
  char buffer[1000];
  for (int64_t n; (n = FileRead(f, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(got, "a\nb\rc\n" + big + "\nend");
  // The end is lasting: a further read must not go past the Ctrl-Z to the bytes behind it.
  EXPECT_EQ(FileRead(f, buffer, sizeof buffer), 0);
  FileClose(f);

  // Binary mode is raw.
  ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::Read, FileShare::DenyNone)), OpenResult::Ok);
  // Larger than the file, which is 65557 bytes, so one read takes it all, with the CRs, the Ctrl-Z
  // and what follows it.
  std::string raw(70000, '\0');
  int64_t n = FileRead(f, raw.data(), raw.size());
  FileClose(f);
  raw.resize(static_cast<size_t>(n));
  EXPECT_EQ(raw, ReadWholeFile(path));
}

TEST(FilesTest, ReadLineDeliversPiecesOfAtMostMaxChars) {
  TempDir dir;
  std::string path = dir / "Ruckpak.cfg";
  WriteWholeFile(path, "abcdefg\r\nhi\r\n\r\nlast");
  File f;
  ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::Read, FileShare::DenyNone, false, false, true)),
            OpenResult::Ok);
  // A line end is delivered as '\n' at the end of a piece, which is how a caller tells a finished
  // line from a cut one: "abcdefg" comes as "abc", "def", "g\n". An empty line is "\n", and the
  // last line, which has no line end, gives "las" and "t".
  std::vector<std::string> pieces;
  std::string line;
  while (FileReadLine(f, line, 3)) pieces.push_back(line);
  FileClose(f);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "g\n", "hi\n", "\n", "las", "t"}));
}

TEST(FilesTest, PositionsAndSizesFollowGatheredWrites) {
  TempDir dir;
  std::string path = dir / "lastread.bbs";
  File f;
  ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::ReadWrite, FileShare::DenyWrite, true)), OpenResult::Ok);
  ASSERT_TRUE(FileWrite(f, std::string("0123456789")));
  // Position and size must count bytes that were handed to FileWrite but may still be waiting to
  // be written out.
  EXPECT_EQ(FileTell(f), 10);
  EXPECT_EQ(FileSize(f), 10);
  ASSERT_TRUE(FileSeek(f, 4));
  char two[2];
  ASSERT_EQ(FileRead(f, two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "45");
  // Reading ahead may have taken the descriptor further, but the caller stands at 6. The write
  // that follows must therefore replace "67" and not land behind the buffered bytes.
  EXPECT_EQ(FileTell(f), 6);
  // A write after a buffered read lands at the caller's position.
  ASSERT_TRUE(FileWrite(f, std::string("ab")));
  ASSERT_TRUE(FileClose(f));
  EXPECT_EQ(ReadWholeFile(path), "012345ab89");

  // Append writes at the end, whatever the position.
  ASSERT_EQ(FileOpen(f, path, Mode(FileAccess::Append, FileShare::DenyNone)), OpenResult::Ok);
  // The seek must not matter: the '+' is expected at the end of the file, not over the first byte.
  FileSeek(f, 0);
  ASSERT_TRUE(FileWrite(f, std::string("+")));
  ASSERT_TRUE(FileClose(f));
  EXPECT_EQ(ReadWholeFile(path), "012345ab89+");
}

TEST(FilesTest, AReaderAtTheEndSeesWhatAnotherTaskAppends) {
  TempDir dir;
  std::string path = dir / "log";
  WriteWholeFile(path, "first ");
  File reader, writer;
  ASSERT_EQ(FileOpen(reader, path, Mode(FileAccess::Read, FileShare::DenyNone)), OpenResult::Ok);
  char buffer[100];
  ASSERT_EQ(FileRead(reader, buffer, 3), 3);
  // Asks for 100 bytes and gets the 3 that are left; a short count is not an error, and the end is
  // reported by the 0 of the next read.
  ASSERT_EQ(FileRead(reader, buffer, sizeof buffer), 3);
  EXPECT_EQ(FileRead(reader, buffer, sizeof buffer), 0);
  ASSERT_EQ(FileOpen(writer, path, Mode(FileAccess::Append, FileShare::DenyNone)), OpenResult::Ok);
  ASSERT_TRUE(FileWrite(writer, std::string("second")));
  ASSERT_TRUE(FileClose(writer));
  // Reaching the end earlier must not be remembered: the reader looks at the file again and finds
  // the six new bytes without a reopen or a seek.
  ASSERT_EQ(FileRead(reader, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "second");
  FileClose(reader);
}

// A temporary name of the door's own is made as given: no other file is
// taken for it, whatever its letter case, and a folder on the way is still
// found case-blind.
TEST(FilesTest, AnExactNameIsMadeAsGiven) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Area");
  WriteWholeFile(dir / "Area/.TMP", "theirs");
  // The first name creates .tmp beside the existing .TMP. The second reaches the same new file
  // through a folder spelled in another case, so the case-blind search applies to the folder but
  // not to the last part.
  for (const char* name : {"Area/.tmp", "AREA/.tmp"}) {
    SCOPED_TRACE(name);
    File f;
    FileMode mode = Mode(FileAccess::ReadWrite, FileShare::DenyNone);
    mode.create = true;
    mode.truncate = true;
    mode.exactName = true;
    ASSERT_EQ(FileOpen(f, dir / name, mode), OpenResult::Ok);
    ASSERT_TRUE(FileWrite(f, std::string("mine")));
    ASSERT_TRUE(FileClose(f));
    EXPECT_EQ(ReadWholeFile(dir / "Area/.tmp"), "mine");
    EXPECT_EQ(ReadWholeFile(dir / "Area/.TMP"), "theirs");
  }
}

// A file written whole in one go is made new, private, under its name as
// given; a name already taken, by a file or by a link, is left as it is.
TEST(FilesTest, ANewFileWrittenOnceIsPrivateAndTakesNoNameInUse) {
  TempDir dir;
  TempDir outside;
  // Starts at a value that is not a success, so the check for 0 shows that the call sets it.
  int error = -1;
  // The length is 5 + 1 + 5 = 11, so the NUL in the middle counts as data and must be written.
  ASSERT_TRUE(WriteNewFileOnce(dir / "NEW.DAT", "bytes\0of it", 11, error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ReadWholeFile(dir / "NEW.DAT"), std::string("bytes\0of it", 11));
  struct stat made;
  ASSERT_EQ(stat((dir / "NEW.DAT").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);

  WriteWholeFile(dir / "TAKEN", "theirs");
  // An ordinary creating open would follow this link and make the file in the other folder. The
  // link itself must count as a name in use.
  std::filesystem::create_symlink(outside / "stolen", dir / "LINK");  // dangling
  for (const char* name : {"TAKEN", "LINK", "NEW.DAT"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(WriteNewFileOnce(dir / name, "mine", 4, error));
    EXPECT_EQ(error, EEXIST);
  }
  EXPECT_EQ(ReadWholeFile(dir / "TAKEN"), "theirs");
  EXPECT_FALSE(std::filesystem::exists(outside / "stolen"));
  // A missing folder is reported and not created, with an error that differs from that of a taken
  // name.
  EXPECT_FALSE(WriteNewFileOnce(dir / "missing/NEW.DAT", "mine", 4, error));
  EXPECT_EQ(error, ENOENT);
}

TEST(FilesTest, NamesFallBackToACaseBlindMatch) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Sub");
  WriteWholeFile(dir / "12.msg", "twelve");
  WriteWholeFile(dir / "RUCKPAK.USR", "users");
  WriteWholeFile(dir / "Sub/Area.Dat", "areas");
  struct Case {
    const char* name;
    const char* opens;  // the file that is opened, "" for NotFound
  };
  const Case cases[] = {
      {"12.MSG", "12.msg"},
      {"ruckpak.usr", "RUCKPAK.USR"},
      {"Sub\\AREA.DAT", "Sub/Area.Dat"},
      {"sub/area.dat", "Sub/Area.Dat"},  // directories ignore case as well
      {"SUB/Area.Dat", "Sub/Area.Dat"},
      {"sub/none.dat", ""},
      {"other/area.dat", ""},
      {"13.MSG", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    OpenResult r = FileOpen(f, dir / c.name, Mode(FileAccess::Read, FileShare::DenyNone));
    if (*c.opens == '\0') {
      EXPECT_EQ(r, OpenResult::NotFound);
      EXPECT_FALSE(PathExists(dir / c.name));
      // -1 keeps a missing file apart from an empty one, whose size is 0.
      EXPECT_EQ(PathFileSize(dir / c.name), -1);
      continue;
    }
    ASSERT_EQ(r, OpenResult::Ok);
    std::string content(64, '\0');
    content.resize(static_cast<size_t>(FileRead(f, content.data(), content.size())));
    FileClose(f);
    EXPECT_EQ(content, ReadWholeFile(dir / c.opens));
    // The resolved path has the spelling found on disk, with '\' turned into '/': "Sub\\AREA.DAT"
    // becomes "Sub/Area.Dat".
    EXPECT_EQ(ResolveExistingPath(dir / c.name), dir / c.opens);
    EXPECT_TRUE(PathExists(dir / c.name));
    EXPECT_EQ(PathFileSize(dir / c.name), static_cast<int64_t>(content.size()));
  }

  // A creating open finds the existing file first; a new name is made as given.
  File f;
  // Create is set, yet the existing RUCKPAK.USR must be taken. Making a second file that differs
  // in letter case would split the records between the two.
  ASSERT_EQ(FileOpen(f, dir / "Ruckpak.usr", Mode(FileAccess::Append, FileShare::DenyNone, true)),
            OpenResult::Ok);
  FileWrite(f, std::string("+more"));
  FileClose(f);
  EXPECT_EQ(ReadWholeFile(dir / "RUCKPAK.USR"), "users+more");
  EXPECT_FALSE(std::filesystem::exists(dir / "Ruckpak.usr"));
  ASSERT_EQ(FileOpen(f, dir / "New.Txt", Mode(FileAccess::ReadWrite, FileShare::DenyNone, true)),
            OpenResult::Ok);
  FileClose(f);
  EXPECT_TRUE(std::filesystem::exists(dir / "New.Txt"));
  EXPECT_TRUE(PathExists(dir / "NEW.TXT"));

  EXPECT_TRUE(RemoveFile(dir / "12.MSG"));
  EXPECT_FALSE(std::filesystem::exists(dir / "12.msg"));
  // The first removal went through the case-blind match as well; with the file gone, the same call
  // has nothing to remove and returns false.
  EXPECT_FALSE(RemoveFile(dir / "12.MSG"));
}

// A name read from a held folder gives what FileReadOnce of the whole path
// gives, whatever the letter case of the folder and of the name, and with
// a start that holds the first characters of the file name too.
TEST(FilesTest, AHeldFolderReadsAsTheWholePathDoes) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Echo");
  std::filesystem::create_directory(dir / "Echo/MSGS");
  WriteWholeFile(dir / "Echo/12.MSG", "twelve");
  WriteWholeFile(dir / "Echo/13.msg", "thirteen");
  WriteWholeFile(dir / "Echo/A14.MSG", "fourteen");
  const struct {
    const char* start;
    const char* rest;
    OpenResult result;
    const char* content;
  } cases[] = {
      {"Echo\\", "12.MSG", OpenResult::Ok, "twelve"},
      {"Echo/", "13.MSG", OpenResult::Ok, "thirteen"},  // found in another letter case
      {"ECHO/", "12.MSG", OpenResult::Ok, "twelve"},    // the folder too
      {"Echo/A", "14.MSG", OpenResult::Ok, "fourteen"},
      {"Echo/", "15.MSG", OpenResult::NotFound, ""},
      {"None/", "12.MSG", OpenResult::NotFound, ""},
      {"Echo/", "MSGS", OpenResult::Failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + c.rest);
    NameFolder folder;
    // The start may end inside a file name: "Echo/A" holds the folder Echo and joins the 'A' to
    // "14.MSG" to give A14.MSG. A folder that does not exist is not noticed here but by the read,
    // which returns NotFound.
    NameFolderOpen(folder, dir / c.start);
    char buffer[64];
    size_t got = 99;
    EXPECT_EQ(FileReadOnceIn(folder, c.rest, buffer, sizeof buffer, got), c.result);
    if (c.result == OpenResult::Ok) {
      EXPECT_EQ(std::string(buffer, got), c.content);
    }
    // The same name read by its whole path must give the same result, failures included, so a
    // caller may choose either way.
    size_t wholeGot = 0;
    EXPECT_EQ(FileReadOnce(dir / (std::string(c.start) + c.rest), buffer, sizeof buffer, wholeGot), c.result);
    NameFolderClose(folder);
    // Closing resets the descriptor, so the struct does not keep a number the system may hand out
    // again for another file.
    EXPECT_EQ(folder.fd, -1);
  }
}

TEST(FilesTest, ANameFoundLaterInAKnownDirectoryIsSeen) {
  TempDir dir;
  WriteWholeFile(dir / "1.msg", "one");
  // An old directory: its names may be served from memory.
  timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  // Sets the modification time back an hour and leaves the access time alone. It has to follow the
  // writing of 1.msg, because adding a file updates the folder's time.
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path.c_str(), old, 0), 0);
  // This miss may leave the folder's names in memory. The arrival of 2.msg then changes the
  // folder's time, which is what shows that the memory is out of date.
  EXPECT_EQ(ResolveExistingPath(dir / "2.MSG"), "");
  WriteWholeFile(dir / "2.msg", "two");  // by another task
  EXPECT_EQ(ResolveExistingPath(dir / "2.MSG"), dir / "2.msg");
  // A directory changed a moment ago is read again on every miss.
  EXPECT_EQ(ResolveExistingPath(dir / "3.MSG"), "");
  WriteWholeFile(dir / "3.msg", "three");
  // The folder had already changed a moment before the miss, so adding 3.msg may leave its time
  // looking the same. A list kept from that miss could not be told from a current one.
  EXPECT_EQ(ResolveExistingPath(dir / "3.MSG"), dir / "3.msg");
}

TEST(FilesTest, ADirectoryDoesNotOpenAsAFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "MSGS");
  File f;
  // The system lets a directory be opened for reading, so the file layer has to check what it got.
  // The result is Failed and not NotFound, because the name does exist.
  EXPECT_EQ(FileOpen(f, dir / "MSGS", Mode(FileAccess::Read, FileShare::DenyNone)), OpenResult::Failed);
  EXPECT_EQ(FileOpen(f, dir / "msgs", Mode(FileAccess::Read, FileShare::DenyNone)), OpenResult::Failed);
  EXPECT_FALSE(FileIsOpen(f));
  EXPECT_FALSE(PathExists(dir / "MSGS"));
  // A drive designator is kept, and simply names nothing here.
  EXPECT_EQ(FileOpen(f, "C:\\MAX\\Max.Prm", Mode(FileAccess::Read, FileShare::DenyNone)),
            OpenResult::NotFound);
}

TEST(FilesTest, ChildrenDoNotInheritOpenFiles) {
  TempDir dir;
  File f;
  ASSERT_EQ(FileOpen(f, dir / "x", Mode(FileAccess::ReadWrite, FileShare::DenyWrite, true)), OpenResult::Ok);
  // $$ is the shell's own process number, so the command looks for the descriptor in the child
  // itself. An exit status of 1 means it is not there; an inherited one would give 0.
  CommandResult r = SpawnAndWait("/bin/sh", "test -e /proc/$$/fd/" + std::to_string(f.fd), "");
  // Closed after the child has finished: closing earlier would make the descriptor absent in the
  // child whether or not it can be inherited.
  FileClose(f);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, 1);
}

TEST(FilesTest, ExecutableDirectoryIsThisProgramsFolder) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The + 1 keeps the final '/', so a file name can be appended directly. Neither a bare program
  // name nor a null one changes the answer.
  std::string expected = self.substr(0, self.rfind('/') + 1);
  EXPECT_EQ(ExecutableDirectory("test_platform"), expected);
  EXPECT_EQ(ExecutableDirectory(nullptr), expected);
}

}  // namespace
