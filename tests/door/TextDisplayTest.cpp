// Text file display from real files, read back from the local screen: word
// wrap, centring, joining, line ends, stop and pause keys, and files of any
// bytes.
#include <random>
#include <string>
#include <vector>

#include "DoorTestSupport.h"
#include "harness/TempDir.h"

namespace {

struct TextDisplay : LocalDoor {
  TempDir dir;
  void Show(const std::string& content, const std::string& keys = "") {
    WriteWholeFile(dir / "shown.txt", content);
    StartWithKeys(keys);
    DoorShowFile(dir / "shown.txt");
  }
};

TEST_F(TextDisplay, LayoutOfTheFile) {
  const std::string x73(73, 'x');
  const std::string y100(100, 'y');
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> rows;  // from row 1: the display opens with a new line
  };
  const Case cases[] = {
      {"words", "Hello world\r\n", {"Hello world"}},
      {"word reaching column 80 wraps", x73 + "x abcde\r\n", {x73 + "x", "abcde"}},
      {"word ending at column 79 stays", x73 + " abcde\r\n", {x73 + " abcde"}},
      {"colour code takes no width",
       x73 + " \x03"
             "3abcde\r\n",
       {x73 + " abcde"}},
      {"80 characters without a space", y100 + "\r\n", {"", y100.substr(0, 80), y100.substr(80)}},
      {"no wrapping after an ESC", "\x1b[m" + y100 + "\r\n", {y100.substr(0, 80), y100.substr(80)}},
      {"centred", "\x02Title\r\nnext\r\n", {std::string(37, ' ') + "Title", "next"}},
      {"joined", "one\x01\r\ntwo\r\nthree\r\n", {"one two", "three"}},
      {"last line without CR", "first\r\nlast words", {"first", "last words"}},
      {"line feeds alone", "a\nb\n\nc\n", {"a", "b", "", "c"}},
      {"NUL ends a word only", std::string("ab\0cd\r\n", 7), {"abcd"}},
      {"Ctrl-Z ends the file", "shown\r\n\x1ahidden\r\n", {"shown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDoor = DoorState{};
    gDoor.portInUse = false;
    Show(c.content);
    EXPECT_EQ(Row(0), "");
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Row(static_cast<int>(i) + 1), c.rows[i]) << i;
    EXPECT_EQ(Row(static_cast<int>(c.rows.size()) + 1), "");
    EXPECT_EQ(LocalCursorColumn(), 0);  // every display ends on a new line
  }
}

TEST_F(TextDisplay, BreakKeys) {
  std::string content;
  for (int i = 0; i < 10; ++i) content += "line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* keys;
    bool wholeFile;
  };
  const Case cases[] = {
      {" ", false},    {"\x03", false}, {"\x18", false},
      {"\x0e", false}, {"p", false},  // paused, and the end of keys ends the call
      {"px", true},    {"\x13x", true}, {"q", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    gDoor = DoorState{};
    gDoor.portInUse = false;
    Show(content, c.keys);
    EXPECT_EQ(Row(1), c.wholeFile ? "line 0" : "");
    EXPECT_EQ(Row(10), c.wholeFile ? "line 9" : "");
    EXPECT_FALSE(KeyboardPeek());  // the key was taken, not left for the next prompt
  }
}

TEST_F(TextDisplay, MissingFile) {
  StartWithKeys("");
  DoorShowFile(dir / "absent.txt");
  EXPECT_EQ(Row(0), "File Not Found.");
  ExpectCursor(2, 0);
}

// Bytes of every kind, unfinished escapes and overlong lines included, are
// shown to the end of the file.
TEST_F(TextDisplay, AnyBytesShowToTheEnd) {
  std::mt19937 random(1991);
  std::string content;
  for (int i = 0; i < 20000; ++i) {
    char ch = static_cast<char>(random() & 0xFF);
    content += ch == 0x1A ? 'z' : ch;
  }
  content += std::string(300, 'w');
  // Two CRs end any join, the doubled reset ends any sequence being collected.
  content += "\r\r\x1b[0m\x1b[0m\fEND\r\n";
  StartWithKeys("");
  gDoor.pageLength = 32767;  // no pauses: the whole file goes through
  WriteWholeFile(dir / "noise.txt", content);
  DoorShowFile(dir / "noise.txt");
  EXPECT_EQ(Row(0), "END");
  EXPECT_FALSE(gDoor.CallerGone);
}

}  // namespace
