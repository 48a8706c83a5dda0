// Telnet callers: the decoder and the option answers, the door's keys and
// output on a real socket pair, and real transfers through the door's own
// pseudo-terminal to a caller who speaks telnet in front of rz.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CallerEdit.h"
#include "DoorTestSupport.h"
#include "archive/ArchiveFixture.h"
#include "door/Telnet.h"
#include "harness/Installed.h"
#include "harness/Receiver.h"
#include "platform/Clock.h"
#include "platform/Line.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

const std::string kIac = "\xff";
const std::string kNop = "\xff\xf1";
// A window-size report: 80 columns, 255 rows (the 255 doubled inside).
const std::string kNaws = Bytes({255, 250, 31, 0, 80, 0, 255, 255, 255, 240});
const std::string kWillNaws = "\xff\xfb\x1f";

struct Decoded {
  std::string data;
  std::string reply;
};

// Feeds `input` in pieces of `step` bytes (0: whole).
Decoded Decode(const std::string& input, TelnetUse use, size_t step) {
  TelnetState state;
  Decoded result;
  if (step == 0) step = input.size() == 0 ? 1 : input.size();
  for (size_t at = 0; at < input.size(); at += step) {
    std::string piece = input.substr(at, step);
    std::vector<uint8_t> out(piece.size());
    size_t n = TelnetDecode(state, use, reinterpret_cast<const uint8_t*>(piece.data()), piece.size(),
                            out.data(), result.reply);
    result.data.append(reinterpret_cast<const char*>(out.data()), n);
  }
  return result;
}

TEST(TelnetDecodeTest, CommandsAreTakenOutWhereverTheReadsSplitThem) {
  struct Case {
    const char* name;
    std::string input;
    TelnetUse use;
    std::string data;
  };
  const Case cases[] = {
      {"doubled IAC is a data 0xFF", "a" + kIac + kIac + "b", TelnetUse::Keys,
       "a\xff"
       "b"},
      {"commands vanish",
       "a" + kNop +
           "b\xff\xf9"
           "c\xff\xf6",
       TelnetUse::Keys, "abc"},
      {"window size inside an answer", "he" + kNaws + "llo\r", TelnetUse::Keys, "hello\r"},
      {"refused option between keys", "y" + kWillNaws + "\r", TelnetUse::Keys, "y\r"},
      {"CR LF is one Enter", "ab\r\ncd\r\n", TelnetUse::Keys, "ab\rcd\r"},
      {"CR NUL is one Enter", "ab\r" + std::string(1, '\0') + "c", TelnetUse::Keys, "ab\rc"},
      {"CR then a key", "\rx\r\r\n", TelnetUse::Keys, "\rx\r\r"},
      {"a program keeps the client's line end", "a\r\nb\r" + std::string(1, '\0'), TelnetUse::Program,
       "a\r\nb\r"},
      {"an unclosed sub-negotiation ends at the next command", "\xff\xfa\x18xyz\xff\xf1ok", TelnetUse::Keys,
       "ok"},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      EXPECT_EQ(Decode(c.input, c.use, step).data, c.data);
    }
  }
}

TEST(TelnetDecodeTest, RequestsGetTheStandardAnswersAndNoLoop) {
  struct Case {
    const char* name;
    std::string input;
    std::string reply;
  };
  const Case cases[] = {
      {"DO for an option the door lacks", Bytes({255, 253, 24}), Bytes({255, 252, 24})},
      {"WILL for the window size from the client", kWillNaws, Bytes({255, 253, 31})},
      {"WILL for binary from the client", Bytes({255, 251, 0}), Bytes({255, 253, 0})},
      {"WILL for an option the door does not take", Bytes({255, 251, 24}), Bytes({255, 254, 24})},
      {"the client's binary agreed, then stopped", Bytes({255, 251, 0, 255, 252, 0, 255, 252, 0}),
       Bytes({255, 253, 0, 255, 254, 0})},
      {"WONT and DONT for what is off", Bytes({255, 252, 31, 255, 254, 24, 255, 254, 1}), ""},
      {"the door echoes", Bytes({255, 253, 1}), Bytes({255, 251, 1})},
      {"asked twice, agreed once", Bytes({255, 253, 3, 255, 253, 3}), Bytes({255, 251, 3})},
      {"agreed, then stopped", Bytes({255, 253, 0, 255, 254, 0, 255, 254, 0}),
       Bytes({255, 251, 0, 255, 252, 0})},
      {"a refusal acknowledged", Bytes({255, 253, 6, 255, 254, 6}), Bytes({255, 252, 6})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t step : {size_t{0}, size_t{1}}) {
      Decoded d = Decode(c.input, TelnetUse::Keys, step);
      EXPECT_EQ(d.reply, c.reply);
      EXPECT_EQ(d.data, "");
    }
  }
}

// The door opens a call with its offers; the client's answers to them are
// taken without a reply, and only a later change of mind is answered.
TEST(TelnetDecodeTest, TheClientsAnswersToTheOffersGetNoReply) {
  const std::string offer = Bytes({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0, 255, 253, 31});
  struct Case {
    const char* name;
    std::string answers;
    std::string reply;
    bool echo;
    bool clientBinary;
  };
  const Case cases[] = {
      {"all agreed", Bytes({255, 253, 1, 255, 253, 3, 255, 253, 0, 255, 251, 0}), "", true, true},
      {"all refused", Bytes({255, 254, 1, 255, 254, 3, 255, 254, 0, 255, 252, 0}), "", false, false},
      {"echo refused, then asked for", Bytes({255, 254, 1, 255, 253, 1}), Bytes({255, 251, 1}), true, false},
      {"echo agreed, then stopped", Bytes({255, 253, 1, 255, 254, 1}), Bytes({255, 252, 1}), false, false},
      {"binary agreed, then stopped by the client", Bytes({255, 251, 0, 255, 252, 0}), Bytes({255, 254, 0}),
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetState state;
    std::string out;
    TelnetOffer(state, out);
    EXPECT_EQ(out, offer);
    out.clear();
    TelnetOffer(state, out);
    EXPECT_EQ(out, "") << "an offer awaiting its answer is not made again";
    std::vector<uint8_t> data(c.answers.size());
    std::string reply;
    EXPECT_EQ(TelnetDecode(state, TelnetUse::Keys, reinterpret_cast<const uint8_t*>(c.answers.data()),
                           c.answers.size(), data.data(), reply),
              0u);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(state.doorOption[kTelnetEcho], c.echo);
    EXPECT_EQ(state.clientOption[kTelnetBinary], c.clientBinary);
  }
}

// A client that sends binary sends a program's CR NUL as two bytes of its
// stream; one that does not has written a CR as CR NUL.
TEST(TelnetDecodeTest, AProgramGetsCrNulWholeFromABinaryClient) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "not binary");
    TelnetState state;
    state.clientOption[kTelnetBinary] = binary;
    const std::string in = "a\r" + std::string(1, '\0') + "b\r\n";
    std::vector<uint8_t> out(in.size());
    std::string reply;
    size_t n = TelnetDecode(state, TelnetUse::Program, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                            out.data(), reply);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), binary ? in : "a\rb\r\n");
  }
}

TEST(TelnetEncodeTest, DoublesEveryFF) {
  const std::string in =
      "\xff"
      "a\xff\xff"
      "b";
  std::string out;
  TelnetEncode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
  EXPECT_EQ(out,
            "\xff\xff"
            "a\xff\xff\xff\xff"
            "b");
}

// The door on one end of a socket pair, a telnet client on the other.
struct TelnetLine : SocketDoor {
  void SetUp() override {
    SocketDoor::SetUp();
    DoorUseTelnet(true);
    TelnetReset();
  }
  void TearDown() override {
    DoorUseTelnet(false);
    SocketDoor::TearDown();
  }
};

TEST_F(TelnetLine, OnlyCommandsWaitingIsNoKeyAndTheRefusalGoesOut) {
  Type(Bytes({255, 251, 24}) + kNaws + kNop);
  usleep(20000);
  EXPECT_EQ(PortInputCount(), 0);
  EXPECT_EQ(DoorPollKey(), 0);
  EXPECT_EQ(Received(), Bytes({255, 254, 24}));
  Type(kNop + "y");
  usleep(20000);
  EXPECT_EQ(PortInputCount(), 1);
  EXPECT_EQ(PortReadByte(), 'y');
  EXPECT_FALSE(gDoor.CallerGone);
}

TEST_F(TelnetLine, WindowSizeReportsInTheMiddleOfAnAnswerLeaveTheAnswer) {
  // The report is split over two reads, inside its own sub-negotiation.
  std::thread client([this] {
    Type("yes" + kNaws.substr(0, 4));
    usleep(50000);
    Type(kNaws.substr(4) + " pl" + kNaws + "ease\r\n");
  });
  std::string line;
  DoorGetLine(line, 80);
  client.join();
  EXPECT_EQ(line, "yes please");
  // The echo is the answer alone, and the LF of the client's line end is no
  // key left over for the next prompt.
  EXPECT_EQ(Received(), "yes please\r\n");
  EXPECT_EQ(PortInputCount(), 0);
}

TEST_F(TelnetLine, AnFFSentOrTypedIsDoubledOnlyOnATelnetLine) {
  for (bool telnet : {true, false}) {
    SCOPED_TRACE(telnet ? "telnet" : "plain");
    DoorUseTelnet(telnet);
    DoorPuts(
        "a\xff"
        "b");
    EXPECT_EQ(Received(), telnet ? "a\xff\xff"
                                   "b"
                                 : "a\xff"
                                   "b");
    Type(kIac + kIac);
    usleep(20000);
    std::string keys;
    while (PortInputCount() != 0) keys += static_cast<char>(PortReadByte());
    EXPECT_EQ(keys, telnet ? "\xff" : "\xff\xff");
  }
}

// The banner's pause comes before the site configuration is read: what
// arrived with its key is decoded once the line is known to speak telnet.
TEST_F(TelnetLine, BytesHeldFromBeforeTheConfigurationAreDecodedLater) {
  DoorUseTelnet(false);
  Type(" " + kWillNaws + "a" + kNaws + "b");
  usleep(20000);
  ASSERT_NE(PortInputCount(), 0);
  EXPECT_EQ(PortReadByte(), ' ');
  DoorUseTelnet(true);
  std::string keys;
  while (PortInputCount() != 0) keys += static_cast<char>(PortReadByte());
  EXPECT_EQ(keys, "ab");
  EXPECT_EQ(Received(), Bytes({255, 253, 31}));
}

// A page is as long as the caller's window: the rows of the client's last
// report, 24 while it has said none or says 0, whatever the reads split.
TEST_F(TelnetLine, ThePageFollowsTheRowsOfTheCallersWindow) {
  struct Case {
    const char* name;
    std::string bytes;
    int pageLength;
  };
  const Case cases[] = {
      {"no report", "k", 24},
      {"132 x 50", Bytes({255, 250, 31, 0, 132, 0, 50, 255, 240}) + "k", 50},
      {"255 rows, the 0xFF doubled", kNaws + "k", 255},
      {"0 rows: not known", Bytes({255, 250, 31, 0, 80, 0, 0, 255, 240}) + "k", 24},
      {"a report too short", Bytes({255, 250, 31, 0, 80, 0, 255, 240}) + "k", 24},
      {"another option's sub-negotiation", Bytes({255, 250, 24, 0, 80, 0, 40, 255, 240}) + "k", 24},
      {"two reports, the last one holds",
       Bytes({255, 250, 31, 0, 80, 0, 40, 255, 240}) + "k" + Bytes({255, 250, 31, 0, 80, 0, 30, 255, 240}) +
           "k",
       30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetReset();
    gDoor.pageLength = 24;
    for (char ch : kWillNaws + c.bytes) {
      Type(std::string(1, ch));  // one byte per read
      while (PortInputCount() != 0) EXPECT_EQ(PortReadByte(), 'k');
    }
    usleep(20000);
    while (PortInputCount() != 0) EXPECT_EQ(PortReadByte(), 'k');
    EXPECT_EQ(gDoor.pageLength, c.pageLength);
    Received();
  }
}

// The caller's side of a telnet transfer: rz on a socket pair of its own,
// behind a relay that speaks telnet to the door (0xFF doubled towards the
// door and undoubled from it, commands taken out) and throws window-size
// reports and NOPs into what rz sends. rz is held back until the door
// announces the download.
struct TelnetCaller {
  int line = -1;      // the caller's end of the door's line
  int receiver = -1;  // the relay's end of rz's socket pair
  pid_t rz = -1;
  int rzStatus = -1;
  std::atomic<bool> doorDone{false};
  size_t hangUpAfter = 0;  // close the line once rz got this much (0: never)
  std::string commandsFromDoor;
  std::thread relay;

  bool Start(int lineEnd, const std::string& receiveDirectory) {
    line = lineEnd;
    rz = StartReceiver(receiveDirectory, receiver);
    if (rz < 0) return false;
    relay = std::thread([this] { Relay(); });
    return true;
  }

  void Relay() {
    std::string seen;
    bool announced = false;
    bool rzGone = false;
    bool suppliedOO = false;
    int stage = 0;  // 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB
    size_t toReceiver = 0;
    int chunks = 0;
    int64_t doneAt = -1;
    for (;;) {
      if (!rzGone) {
        int status = 0;
        if (waitpid(rz, &status, WNOHANG) == rz) {
          rzGone = true;
          rzStatus = status;
        }
      }
      if (doorDone && (rzGone || line < 0)) break;
      if (doorDone && doneAt < 0) doneAt = ProcessClockMs();
      // sz flushes its terminal as it ends, so its closing "OO" may be lost.
      if (doneAt >= 0 && !rzGone && !suppliedOO && ProcessClockMs() - doneAt > 1000) {
        send(receiver, "OO", 2, MSG_NOSIGNAL);
        suppliedOO = true;
      }
      if (doneAt >= 0 && !rzGone && ProcessClockMs() - doneAt > 15000) kill(rz, SIGKILL);
      pollfd fds[2] = {{line, POLLIN, 0}, {receiver, static_cast<short>(announced ? POLLIN : 0), 0}};
      if (poll(fds, 2, 20) <= 0) continue;
      unsigned char buffer[4096];
      if (line >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(line, buffer, sizeof buffer);
        if (n <= 0) {
          close(line);
          line = -1;
          continue;
        }
        std::string data;
        for (ssize_t i = 0; i < n; ++i) {
          unsigned char b = buffer[i];
          if (stage == 0) {
            if (b == 255)
              stage = 1;
            else
              data += static_cast<char>(b);
          } else if (stage == 1) {
            if (b == 255) {
              data += '\xff';
              stage = 0;
            } else if (b == 250)
              stage = 3;
            else if (b >= 251) {
              commandsFromDoor += static_cast<char>(b);
              stage = 2;
            } else
              stage = 0;
          } else if (stage == 2) {
            commandsFromDoor += static_cast<char>(b);
            stage = 0;
          } else if (stage == 3) {
            if (b == 255) stage = 4;
          } else {
            stage = b == 240 ? 0 : 3;
          }
        }
        if (!announced) {
          seen += data;
          announced = seen.find("Prepare to download") != std::string::npos;
        }
        if (!rzGone) send(receiver, data.data(), data.size(), MSG_NOSIGNAL);
        toReceiver += data.size();
        if (hangUpAfter != 0 && toReceiver >= hangUpAfter && line >= 0) {
          close(line);
          line = -1;
          if (!rzGone) kill(rz, SIGKILL);
        }
      }
      if (line >= 0 && (fds[1].revents & POLLIN)) {
        ssize_t n = read(receiver, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::string out;
        // Every other piece of rz's answer is split by client chatter.
        if (++chunks % 2 == 0) out += kNaws + kNop;
        for (ssize_t i = 0; i < n; ++i) {
          out += static_cast<char>(buffer[i]);
          if (buffer[i] == 255) out += '\xff';
        }
        SendAll(line, out);
      }
    }
  }

  void Finish() {
    doorDone = true;
    if (relay.joinable()) relay.join();
    if (rz > 0 && rzStatus == -1) {
      kill(rz, SIGKILL);
      int status = 0;
      waitpid(rz, &status, 0);
      rzStatus = status;
    }
    if (receiver >= 0) close(receiver);
    if (line >= 0) close(line);
    receiver = line = -1;
  }
};

struct TelnetTransferTest : ArchiveFixture {
  TempDir received;
  TelnetCaller caller;
  int door = -1;
  int peer = -1;

  void SetUp() override {
    ArchiveFixture::SetUp();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door = sv[0];
    peer = sv[1];
    gDoor.portInUse = true;
    gDoor.portHandle = door;
    gDoor.remoteOutput = true;
    gDoor.remoteInput = true;
    ASSERT_NE(LineAttach(door), LineKind::None);
    DoorUseTelnet(true);
    TelnetReset();
    EditRunOptions([&](RunOptions& options) { options.callMode = Remote; });
    EditHostUser([&](HostUserRecord& r) { r.lineSpeed = 9600; });
    SetArchiveName("MAIL00.ZIP");
    SetArchivePending(true);
    EditCurrentCaller([&](CallerConfigRecord& r) { r.downloadCount = 6; });
    SetCallerProtocolIndex(1);
    // The caller answers the question with a telnet client's line end.
    ASSERT_EQ(write(peer, "y\r\n", 3), 3);
  }
  void TearDown() override {
    DoorUseTelnet(false);
    caller.Finish();
    if (caller.line < 0) peer = -1;  // the relay closed it
    LineDiscardOutput();
    LineRelease();
    close(door);
    if (peer >= 0) close(peer);
    gDoor = DoorState{};
    ArchiveFixture::TearDown();
  }
  void StartCaller() {
    ASSERT_TRUE(caller.Start(peer, received.path));
    peer = -1;  // the relay owns it now
  }
};

TEST_F(TelnetTransferTest, AnArchiveOfFFBytesArrivesWhole) {
  ASSERT_TRUE(Installed({"sz", "rz"}));
  AddProtocolEntry({"Zmodem", "sz", "_-q_%a_<&%p_>&%p"});
  std::string archive(150000, '\xff');
  for (size_t i = 0; i < archive.size(); i += 7) archive[i] = static_cast<char>(i);
  WriteWholeFile(dir / ArchiveName(), archive);
  StartCaller();
  EXPECT_EQ(SendArchive(), 1);
  caller.Finish();
  EXPECT_EQ(CurrentCaller().downloadCount, 7);
  ASSERT_TRUE(WIFEXITED(caller.rzStatus));
  EXPECT_EQ(WEXITSTATUS(caller.rzStatus), 0);
  EXPECT_EQ(ReadWholeFile(received / "MAIL00.ZIP"), archive);
  EXPECT_FALSE(gDoor.CallerGone);
  // The door offered nothing and answered nothing: the client only reported.
  EXPECT_EQ(caller.commandsFromDoor, "");
}

TEST_F(TelnetTransferTest, ACallerWhoHangsUpEndsTheTransferAsAFailure) {
  ASSERT_TRUE(Installed({"sz", "rz"}));
  AddProtocolEntry({"Zmodem", "sz", "_-q_%a_<&%p_>&%p"});
  WriteWholeFile(dir / ArchiveName(), std::string(3000000, '\xff'));
  caller.hangUpAfter = 60000;
  StartCaller();
  int64_t start = ProcessClockMs();
  EXPECT_EQ(SendArchive(), 0);
  EXPECT_LT(ProcessClockMs() - start, 20000);
  EXPECT_TRUE(gDoor.CallerGone);
  EXPECT_EQ(CurrentCaller().downloadCount, 6);
  EXPECT_TRUE(PathExists(dir / "MAIL00.ZIP"));
  EXPECT_TRUE(Logged('!', "Error code from xfer program:"));
}

// The program holds a socket of the door's own at %p, never the caller's;
// what it writes reaches the caller with 0xFF doubled, and what the caller
// types reaches it with the telnet commands taken out.
TEST_F(TelnetTransferTest, TheProgramTalksToASocketOfItsOwn) {
  char callers[64] = {};
  const std::string own = "/proc/self/fd/" + std::to_string(door);
  ASSERT_GT(readlink(own.c_str(), callers, sizeof callers - 1), 0);
  Script("probe",
         "[ -S /proc/self/fd/$1 ] || exit 3\n"
         "[ \"$(readlink /proc/self/fd/$1)\" = '" +
             std::string(callers) +
             "' ] && exit 4\n"
             "printf 'go\\377\\n' >&$1\n"
             "read -r answer <&$1\n"
             "printf '%s' \"$answer\" > answer.txt");
  AddProtocolEntry({"Probe", "probe", "_%p"});
  WriteWholeFile(dir / ArchiveName(), "x");
  bool doubled = false;
  std::thread client([this, &doubled] {
    std::string got;
    int64_t until = ProcessClockMs() + 10000;
    while (got.find("go\xff\xff\n") == std::string::npos && ProcessClockMs() < until) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    doubled = got.find("go\xff\xff\n") != std::string::npos;
    std::string answer = "fi" + kNaws + "ne" + kNop + "\xff\xff\n";
    send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
  });
  EXPECT_EQ(SendArchive(), 1);
  client.join();
  EXPECT_TRUE(doubled);
  EXPECT_EQ(ReadWholeFile(dir / "answer.txt"), "fine\xff");
}

}  // namespace
