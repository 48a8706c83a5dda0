// The host parameter file, the last-user record and the host caller file,
// written by the sample-host builder in the host's own layouts.
#include <gtest/gtest.h>

#include "config/ChildProcess.h"
#include "config/HostFiles.h"
#include "harness/TempDir.h"
#include "platform/Text.h"
#include "samplehost/SampleHost.h"

namespace {

// Checks how the host's binary files are read, using files written into temporary directories. The
// sample builder makes a valid file, and the tests then damage, cut or extend its bytes as
// strings, which this helper makes from byte vectors. What a read finds is kept in global state,
// and the search of the caller file depends on the global record length being set first. Reads
// that end in a fatal error run in a forked child, so that the test survives and can look at the
// exit code.
std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(HostParameters, AcceptsAnyFixedPartBehindTheHeader) {
  TempDir dir;
  WriteHostParameterFile(dir / "Max.Prm", "C:\\MAX\\", "C:\\MAX\\User.bbs", "AREA.DAT", "AREA.IDX");
  // Garbage everywhere but the header and the four offsets.
  std::string file = ReadWholeFile(dir / "Max.Prm");
  for (size_t i = 2; i < kHostParameterFixedSize; ++i) {
    // The offsets at 553, 563, 731 and 733 take two bytes each and have to survive, as they lead
    // to the strings behind the fixed part. The loop starts at 2 to spare the header.
    bool offsetField = (i >= 553 && i < 555) || (i >= 563 && i < 565) || (i >= 731 && i < 735);
    if (!offsetField) file[i] = static_cast<char>(0xA5 ^ i);
  }
  WriteWholeFile(dir / "Max.Prm", file);

  ASSERT_EQ(ReadHostParameters(dir / "Max.Prm"), 1);
  EXPECT_EQ(HostSystemDirectory(), "C:\\MAX\\");
  EXPECT_EQ(HostUserFile(), "C:\\MAX\\User.bbs");
  EXPECT_EQ(HostAreaDataFile(), "AREA.DAT");
  EXPECT_EQ(HostAreaIndexFile(), "AREA.IDX");
}

TEST(HostParameters, OffsetsOutsideTheHeapAndAnUnterminatedLastString) {
  TempDir dir;
  std::vector<uint8_t> file(kHostParameterFixedSize, 0);
  file[0] = 'M';
  file[1] = 9;
  const std::string heap =
      std::string(1, '\0') + "SYS/" + std::string(1, '\0') + "TAIL";  // no NUL at the end
  // Offsets count from the start of the heap, right behind the fixed part. A NUL stands at 0, SYS/
  // at 1 to 4, its NUL at 5 and TAIL at 6 to 9, so the heap is 10 bytes long and the offset 10
  // stored at 731 is the first one outside.
  PutLe16(file.data() + 553, 1);
  PutLe16(file.data() + 563, 6);                                   // "TAIL", unterminated
  PutLe16(file.data() + 731, static_cast<uint16_t>(heap.size()));  // just past the heap
  PutLe16(file.data() + 733, 0xFFFF);
  WriteWholeFile(dir / "Max.Prm", Text(file) + heap);

  ASSERT_EQ(ReadHostParameters(dir / "Max.Prm"), 1);
  EXPECT_EQ(HostSystemDirectory(), "SYS/");
  EXPECT_EQ(HostUserFile(), "TAIL");
  EXPECT_EQ(HostAreaDataFile(), "");
  EXPECT_EQ(HostAreaIndexFile(), "");
}

TEST(HostParameters, MissingFileIsMinusOne) {
  TempDir dir;
  EXPECT_EQ(ReadHostParameters(dir / "Max.Prm"), -1);
  // If earlier tests ran in this same process, their strings were held until now, so the empty
  // result also needs a failed read to drop them.
  EXPECT_EQ(HostSystemDirectory(), "");
}

TEST(HostParameters, BadHeaderIsFatalCodeThree) {
  TempDir dir;
  std::vector<uint8_t> version8(kHostParameterFixedSize + 20, 0);
  version8[0] = 'M';
  version8[1] = 8;
  std::vector<uint8_t> shortFile(100, 0);
  shortFile[0] = 'M';
  shortFile[1] = 9;
  // Each file has one fault: the first is long enough but has version 8, the second has the right
  // header but only 100 bytes. An exit code of 101 would mean that the read had returned.
  for (const auto& [what, bytes] : {std::pair{"version 8", version8}, std::pair{"100 bytes", shortFile}}) {
    SCOPED_TRACE(what);
    WriteWholeFile(dir / "Max.Prm", Text(bytes));
    EXPECT_EQ(ExitStatusOf(dir.path, [&] { ReadHostParameters(dir / "Max.Prm"); }), 3);
  }
}

TEST(HostParameters, ChangeToDirectoryRemovesOnlyATrailingSeparator) {
  TempDir dir;
  std::filesystem::create_directory(dir / "max");
  const std::string entered = std::filesystem::canonical(dir / "max").string();
  struct Case {
    std::string path;
    bool changes;
  };
  const Case cases[] = {
      {dir / "max/", true},   {dir / "max\\", true},
      {dir / "max", true},  // without a separator it is entered as it is
      {dir / "none/", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case starts from the outer directory again. Otherwise a path that cannot be entered
    // would leave the process in max from the case before, and the check of the current directory
    // would fail.
    ScopedWorkingDirectory back(dir.path);
    EXPECT_EQ(ChangeToDirectory(c.path) == 0, c.changes);
    EXPECT_EQ(std::filesystem::current_path().string() == entered, c.changes);
  }
}

TEST(HostUserRecord, LengthCodeSetsTheRecordLength) {
  struct Case {
    const char* what;
    uint8_t lengthCode;
    size_t fileSize;
    size_t expectedLength;
    uint16_t expectedLineSpeed;  // at 164, beyond a 160-byte record
  };
  // The length is 20 times the code, and code 0 stands for 180. With code 8 the record ends after
  // 160 bytes, so the line speed at 164 reads as 0 although the file holds it.
  const Case cases[] = {
      {"code 0 reads 180", 0, 180, 180, 2400},
      {"code 8 reads 160 of a 180-byte file", 8, 180, 160, 0},
      {"code 12 is held whole", 12, 240, 240, 2400},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleCaller caller;
    caller.name = "Jane Caller";
    caller.lastreadIndex = 17;
    caller.minutesLeft = 42;
    caller.keyBits = 0x81;
    caller.privilege = -3;
    caller.lengthCode = c.lengthCode;
    caller.lineSpeed = 2400;
    WriteLastUserFile(dir / "Lastuser.bbs", caller);
    std::string file = ReadWholeFile(dir / "Lastuser.bbs");
    file.resize(c.fileSize, '\0');
    file.back() = 'Z';  // the last byte of the file, kept when the record holds it
    WriteWholeFile(dir / "Lastuser.bbs", file);

    gHostUserLoaded = false;
    LoadHostUserRecord(dir / "Lastuser.bbs");
    EXPECT_TRUE(gHostUserLoaded);
    EXPECT_EQ(gHostRecordLength, c.expectedLength);
    EXPECT_EQ(HostUser().name, "Jane Caller");
    EXPECT_EQ(HostUser().lastreadIndex, 17);
    EXPECT_EQ(HostUser().minutesLeft, 42);
    EXPECT_EQ(HostUser().keyBits, 0x81);
    EXPECT_EQ(HostUser().privilege, -3);
    EXPECT_EQ(HostUser().lineSpeed, c.expectedLineSpeed);
    ASSERT_GE(HostUser().raw.size(), c.expectedLength);
    EXPECT_EQ(HostUser().raw[c.expectedLength - 1], c.expectedLength == c.fileSize ? 'Z' : 0);
  }
}

TEST(HostUserRecord, ShortOrMissingLastUserFileIsFatalCodeThree) {
  TempDir dir;
  SampleCaller caller;
  caller.name = "Short";
  std::vector<uint8_t> record = EncodeHostUserRecord(caller);
  record.resize(100);
  WriteWholeFile(dir / "Lastuser.bbs", Text(record));
  EXPECT_EQ(ExitStatusOf(dir.path, [&] { LoadHostUserRecord(dir / "Lastuser.bbs"); }), 3);
  // No file of this name was written. Unlike the parameter file, whose absence only gives -1, a
  // missing last-user file is fatal.
  EXPECT_EQ(ExitStatusOf(dir.path, [&] { LoadHostUserRecord(dir / "Lastus01.bbs"); }), 3);
}

TEST(HostUserRecord, NameIsTheWholeFieldWithoutANul) {
  std::vector<uint8_t> raw(180, 0);
  // 36 letters fill the field to its last byte, so only the field's width can end the name.
  const std::string full(36, 'N');
  std::copy(full.begin(), full.end(), raw.begin());
  raw[36] = 'X';  // the next field, not part of the name
  HostUserRecord record;
  DecodeHostUserRecord(raw, record);
  EXPECT_EQ(record.name, full);
}

TEST(HostCallerFile, NamesAreCaseBlindAndDeletedCallersAreGone) {
  for (uint8_t lengthCode : {uint8_t{0}, uint8_t{9}, uint8_t{12}}) {
    SCOPED_TRACE(lengthCode);
    TempDir dir;
    std::vector<SampleCaller> callers(5);
    callers[0].name = "Someone Else";
    callers[1].name = "JOHN DOE";
    callers[2].name = "Again Caller";
    callers[2].deleted = true;
    callers[3].name = "Again Caller";  // registered again: the live record keeps the caller
    callers[3].lineSpeed = 0;
    callers[4].name = "Gone Caller";
    callers[4].deleted = true;
    for (SampleCaller& c : callers) c.lengthCode = lengthCode;
    WriteHostCallerFile(dir / "User.bbs", callers);
    // A partial record at the end is not read.
    SampleCaller partial;
    partial.name = "Partial Caller";
    std::vector<uint8_t> tail = EncodeHostUserRecord(partial);
    tail.resize(100);
    WriteWholeFile(dir / "User.bbs", ReadWholeFile(dir / "User.bbs") + Text(tail));

    // The search steps through the file by this length, set by hand because no last-user record is
    // loaded here: code 9 gives 180, code 12 gives 240.
    gHostRecordLength = lengthCode == 0 ? 180 : 20u * lengthCode;
    File file;
    ASSERT_EQ(FileOpen(file, dir / "User.bbs", FileMode()), OpenResult::Ok);
    struct Case {
      const char* name;
      bool active;
    };
    const Case cases[] = {
        {"john doe", true},     {"JOHN DOE", true},        {"John Doe ", false}, {"gone caller", false},
        {"someone else", true}, {"Partial Caller", false}, {"Nobody", false},    {"again caller", true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // All names are looked up through the same open file, so every search has to start at the
      // first record again: "someone else" is record 0 and is asked for after a search that ran to
      // the end.
      EXPECT_EQ(IsActiveHostCaller(c.name, file), c.active);
    }
    FileClose(file);
  }
}

TEST(HostCallerFile, OnlyAsciiLettersAreFolded) {
  TempDir dir;
  std::vector<SampleCaller> callers(1);
  callers[0].name = "J\xC9R\xD4ME";  // Latin-1 capitals
  WriteHostCallerFile(dir / "User.bbs", callers);
  gHostRecordLength = 180;
  File file;
  ASSERT_EQ(FileOpen(file, dir / "User.bbs", FileMode()), OpenResult::Ok);
  EXPECT_TRUE(IsActiveHostCaller("j\xC9r\xD4me", file));
  // 0xC9 and 0xE9 differ by 0x20, just as A and a do, so folding by that bit without checking for
  // a letter of ASCII would wrongly match here.
  EXPECT_FALSE(IsActiveHostCaller("j\xE9r\xF4me", file));
  FileClose(file);
}

}  // namespace
