/*
 * Checks the file search: which directory entries a pattern yields, when sizes are filled in, and
 * how wildcards compare. FindAll runs one complete search from FindFirst to FindClose and sorts
 * the result, and Names reduces it to what the pattern tables compare. WildcardMatch is also
 * tested directly, without a directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "harness/TempDir.h"
#include "platform/Find.h"

namespace {

std::vector<FindEntry> FindAll(const std::string& pattern, bool wantSize) {
  std::vector<FindEntry> out;
  FindHandle h;
  FindEntry e;
  // FindNext refills the same entry, so each one is copied before the search moves on.
  for (bool more = FindFirst(pattern, h, e, wantSize); more; more = FindNext(h, e)) out.push_back(e);
  FindClose(h);
  // Directory order is not fixed, so results are sorted by byte value: "1.MSG", "10.Msg", "2.msg",
  // and capitals before small letters.
  std::sort(out.begin(), out.end(), [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return out;
}

std::vector<std::string> Names(const std::vector<FindEntry>& entries) {
  std::vector<std::string> out;
  for (const FindEntry& e : entries) out.push_back(e.name);
  return out;
}

TEST(FindTest, PatternsMatchOnlyVisibleRegularFiles) {
  TempDir dir;
  WriteWholeFile(dir / "1.MSG", "1");
  WriteWholeFile(dir / "2.msg", "22");
  WriteWholeFile(dir / "10.Msg", "333");
  WriteWholeFile(dir / "RkpkAct.003", "");
  WriteWholeFile(dir / ".hidden.msg", "h");
  std::filesystem::create_directory(dir / "dir.msg");
  ASSERT_EQ(symlink("1.MSG", (dir / "link.msg").c_str()), 0);
  // Links are judged by their target: this one leads to a directory and is left out, while
  // link.msg counts as a file.
  ASSERT_EQ(symlink("dir.msg", (dir / "linkdir.msg").c_str()), 0);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.MSG", {"1.MSG", "10.Msg", "2.msg", "link.msg"}},
      {"?.msg", {"1.MSG", "2.msg"}},
      {"RKPKACT.*", {"RkpkAct.003"}},
      {"*", {"1.MSG", "10.Msg", "2.msg", "RkpkAct.003", "link.msg"}},
      {"10.MSG", {"10.Msg"}},
      {"dir.msg", {}},
      {".hidden.msg", {}},
      {"*.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Names(FindAll(dir / c.pattern, false)), c.names);
  }
  // Sizes come only when asked for.
  std::vector<FindEntry> sized = FindAll(dir / "*.msg", true);
  ASSERT_EQ(sized.size(), 4u);
  EXPECT_EQ(sized[0].size, 1);
  EXPECT_EQ(sized[1].size, 3);
  EXPECT_EQ(sized[2].size, 2);
  // This is the size of the link's target; the link itself would measure 5, the length of "1.MSG".
  EXPECT_EQ(sized[3].size, 1);
  EXPECT_EQ(FindAll(dir / "10.msg", true).at(0).size, 3);
  // -1 marks a size that was not asked for, so it cannot be mistaken for an empty file.
  for (const FindEntry& e : FindAll(dir / "*.msg", false)) EXPECT_EQ(e.size, -1);
}

TEST(FindTest, BackslashesAndAMissingDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Echo");
  WriteWholeFile(dir / "Echo/5.MSG", "five");
  EXPECT_EQ(Names(FindAll(dir.path + "\\Echo\\*.MSG", false)), std::vector<std::string>{"5.MSG"});
  EXPECT_TRUE(FindAll(dir / "NoSuch/*.MSG", true).empty());
  // A handle whose search found nothing can be closed again.
  FindHandle h;
  FindEntry e;
  EXPECT_FALSE(FindFirst(dir / "NoSuch/*.MSG", h, e));
  // FindNext after a failed FindFirst must simply report no more entries.
  EXPECT_FALSE(FindNext(h, e));
  FindClose(h);
}

TEST(FindTest, WildcardMatchIgnoresCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.MSG", "123.msg", true},
      {"*.MSG", "123.msgx", false},
      {"*.MSG", ".MSG", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"???", "abc", true},
      {"???", "ab", false},
      {"*", "", true},
      {"", "x", false},
      {"Rk?x*.0*", "rkpkact.003", false},
      {"Rk?k*.0*", "rkpkact.003", true},
  };
  // The pattern has to cover the whole name, so "*.MSG" rejects "123.msgx". In "Rk?k*.0*" the ?
  // takes p, the first star "act" and the last "03"; with x in place of the second k, the match
  // fails at the fourth letter.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match);
  }
}

}  // namespace
