// A whole call of the real program on a telnet line: a sample host with
// `Telnet Yes`, a socket pair as the line, and a caller whose client chatters
// (option offers, window-size reports, CR LF and CR NUL line ends) and who
// takes the mail with rz behind a telnet codec of the test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "harness/Host.h"
#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/Receiver.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

const std::string kWillNaws = Bytes({255, 251, 31});
const std::string kDoTerminalType = Bytes({255, 253, 24});
const std::string kNaws = Bytes({255, 250, 31, 0, 132, 0, 50, 255, 240});
const std::string kCrNul = Bytes({13, 0});
// WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY, DO NAWS.
const std::string kDoorOffers = Bytes({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0, 255, 253, 31});

// The caller's client: undoubles 0xFF from the door and takes its commands
// out (kept apart), sequences split over reads included.
struct ClientDecoder {
  int stage = 0;  // 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB
  std::string commands;
  std::string Feed(const std::string& bytes) {
    std::string data;
    for (char ch : bytes) {
      unsigned char b = static_cast<unsigned char>(ch);
      if (stage == 0) {
        if (b == 255) {
          stage = 1;
        } else {
          data += ch;
        }
      } else if (stage == 1) {
        if (b == 255) {
          data += ch;
        } else {
          commands += "\xff";
          commands += ch;
        }
        stage = b == 255 ? 0 : b == 250 ? 3 : b >= 251 ? 2 : 0;
      } else if (stage == 2) {
        commands += ch;
        stage = 0;
      } else if (stage == 3) {
        if (b == 255) stage = 4;
      } else {
        stage = b == 240 ? 0 : 3;
      }
    }
    return data;
  }
};

// A call on a telnet line of a sample host, by a client that chatters, up to
// the download; then rz behind the test's own telnet codec.
struct ChatteringCall : ::testing::Test {
  TempDir host;
  TempDir received;
  ProgramRun run;
  ClientDecoder client;
  std::string screen;  // what the caller's terminal shows

  void pump(int waitMs) {
    size_t before = run.lineOutput.size();
    PumpOutput(run, waitMs);
    screen += client.Feed(run.lineOutput.substr(before));
  }
  bool waitFor(const std::string& text, int timeoutMs, size_t from = 0) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (screen.find(text, from) == std::string::npos && HarnessNowMs() < end && run.peerFd >= 0) pump(50);
    return screen.find(text, from) != std::string::npos;
  }

  void ToTheDownload() {
    ASSERT_TRUE(Installed({"sz", "rz", "zip"}));
    SampleHostOptions hostOptions;
    hostOptions.privilege = 5;
    BuildSampleHost(host.path, hostOptions);
    {
      std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
      cfg << "Telnet Yes\n";
    }
    ASSERT_TRUE(StartProgram(RemoteCallOptions(host, LineType::Socket, {"/N"}), run));

    ASSERT_TRUE(waitFor("[Press a Key]", 20000)) << run.output;
    SendLine(run, " ");
    ASSERT_TRUE(waitFor("Enter message area numbers", 20000)) << screen;
    // The client offers and asks, reports its window, and ends each answer
    // its own way: the areas, packer, protocol, and ENTER at the menu.
    SendLine(run, kWillNaws + kDoTerminalType + "1 2" + kNaws + " 3 4\r\n" + "1" + kCrNul + "1\r\n" + "\r\n");
    // Page pauses on the way to the question get a key each.
    size_t pausesSeen = screen.rfind("[Press a Key]") + 1;
    int64_t questionBy = HarnessNowMs() + 60000;
    while (screen.find("Are you sure you want to download it?") == std::string::npos &&
           HarnessNowMs() < questionBy && run.peerFd >= 0) {
      pump(50);
      size_t pause = screen.find("[Press a Key]", pausesSeen);
      if (pause != std::string::npos) {
        pausesSeen = pause + 1;
        SendLine(run, kCrNul);
      }
    }
    ASSERT_TRUE(waitFor("Are you sure you want to download it?", 1000)) << screen;
    SendLine(run, "y" + kNaws + "\r\n");
    ASSERT_TRUE(waitFor("Prepare to download", 20000)) << screen;
  }

  // rz takes the mail into `received`; its wait status.
  int Receive(bool overwrite = true) {
    ReceiveOptions options;
    options.overwrite = overwrite;
    options.heard = [this](const std::string& bytes) { run.lineOutput += bytes; };
    options.toReceiver = [this](const std::string& bytes) {
      std::string data = client.Feed(bytes);
      screen += data;
      return data;
    };
    // rz's answers reach the door doubled and with a window report ahead.
    options.toDoor = [](const std::string& bytes) {
      std::string out = kNaws;
      for (char ch : bytes) {
        out += ch;
        if (ch == '\xff') out += '\xff';
      }
      return out;
    };
    return ReceiveDownload(run.peerFd, received.path, options);
  }
};

TEST_F(ChatteringCall, AnswersThePromptsAndReceivesTheMail) {
  ASSERT_NO_FATAL_FAILURE(ToTheDownload());
  const int rzStatus = Receive();
  ASSERT_TRUE(WIFEXITED(rzStatus));
  EXPECT_EQ(WEXITSTATUS(rzStatus), 0);

  EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
  ASSERT_TRUE(std::filesystem::exists(host / "MAIL00.ZIP"));
  EXPECT_EQ(ReadWholeFile(received / "MAIL00.ZIP"), ReadWholeFile(host / "MAIL00.ZIP"));
  // The door's offers, then the refusal of the client's request, and nothing
  // else: the client's WILL NAWS answers the door's DO.
  EXPECT_EQ(client.commands, kDoorOffers + Bytes({255, 252, 24}));
  EXPECT_NE(ReadWholeFile(host / "Ruckpak.log").find("Transmit MAIL00.ZIP using Zmodem"), std::string::npos);
}

// The caller's rz already holds a file of the archive's name and skips it;
// sz, on the door's terminal for the telnet line, still exits 0 and says so
// only on its error output. Nothing is delivered and no pointer moves.
TEST_F(ChatteringCall, AFileTheCallersReceiverSkippedIsNotDelivered) {
  WriteWholeFile(received / "MAIL00.ZIP", "the archive of an earlier call");
  ASSERT_NO_FATAL_FAILURE(ToTheDownload());
  const std::string pointers = ReadWholeFile(host / "areas/1/lastread.bbs");
  const size_t at = screen.size();
  Receive(false);
  ASSERT_TRUE(waitFor("--> ", 30000, at)) << screen.substr(at);
  EXPECT_NE(screen.find("The download did not complete.", at), std::string::npos) << screen.substr(at);
  EXPECT_NE(screen.find("Your program skipped the file", at), std::string::npos) << screen.substr(at);
  const size_t quit = screen.size();
  SendLine(run, "q\r\n");
  // The end of a call waits some seconds; a loaded machine doubles them.
  for (int64_t end = HarnessNowMs() + 60000; run.peerFd >= 0 && HarnessNowMs() < end;) pump(50);
  EXPECT_EQ(WaitExit(run, 30000), 0) << "after q the caller saw: " << screen.substr(quit);
  EXPECT_EQ(ReadWholeFile(received / "MAIL00.ZIP"), "the archive of an earlier call");
  EXPECT_NE(run.output.find("skipped: MAIL00.ZIP"), std::string::npos) << run.output;  // on the console
  EXPECT_NE(
      ReadWholeFile(host / "Ruckpak.log").find("Transfer of MAIL00.ZIP skipped by the caller's receiver"),
      std::string::npos);
  EXPECT_EQ(ReadWholeFile(host / "areas/1/lastread.bbs"), pointers);
}

// A client on the telnet port negotiates the moment it connects, before the
// door has shown anything: none of it is a key, every request is answered
// at once, and the answers to the door's offers are taken without a reply.
TEST(TelnetCall, AClientThatNegotiatesOnConnectSelectsTheAreasAsTyped) {
  TempDir host;
  SampleHostOptions hostOptions;
  hostOptions.privilege = 5;
  BuildSampleHost(host.path, hostOptions);
  {
    std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << "Telnet Yes\n";
  }
  ProgramRun run;
  ASSERT_TRUE(StartProgram(RemoteCallOptions(host), run));
  // DO SUPPRESS-GO-AHEAD, WILL TERMINAL-TYPE, WILL NAWS, DO STATUS, as a
  // client opens on port 23; then the answers to the door's offers.
  SendLine(run, Bytes({255, 253, 3, 255, 251, 24, 255, 251, 31, 255, 253, 5}));
  ClientDecoder client;
  std::string screen;
  auto waitFor = [&](const std::string& text, int timeoutMs) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (screen.find(text) == std::string::npos && HarnessNowMs() < end && run.peerFd >= 0) {
      size_t before = run.lineOutput.size();
      PumpOutput(run, 50);
      screen += client.Feed(run.lineOutput.substr(before));
    }
    return screen.find(text) != std::string::npos;
  };
  ASSERT_TRUE(waitFor("[Press a Key]", 20000)) << run.output;
  SendLine(run, Bytes({255, 253, 1, 255, 253, 0, 255, 251, 0}));
  // Still at the banner: no byte of the negotiation was a key.
  EXPECT_FALSE(waitFor("Enter message area numbers", 700)) << screen;
  EXPECT_EQ(client.commands, kDoorOffers + Bytes({255, 254, 24, 255, 252, 5}));
  SendLine(run, " ");
  ASSERT_TRUE(waitFor("Enter message area numbers", 20000)) << screen;
  SendLine(run, "1 2\r\n");
  ASSERT_TRUE(waitFor("Enter packing method", 20000)) << screen;
  SendLine(run, "1\r\n");
  ASSERT_TRUE(waitFor("Enter default protocol", 20000)) << screen;
  SendLine(run, "1\r\n");
  ASSERT_TRUE(waitFor("Choice -->", 20000)) << screen;
  size_t menu = screen.rfind("new messages in areas:");
  ASSERT_NE(menu, std::string::npos) << screen;
  EXPECT_NE(screen.find("[001]", menu), std::string::npos) << screen.substr(menu);
  EXPECT_NE(screen.find("[002]", menu), std::string::npos) << screen.substr(menu);
  EXPECT_EQ(screen.find("[003]", menu), std::string::npos) << screen.substr(menu);
  SendLine(run, "q\r\n");
  EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
  EXPECT_EQ(client.commands, kDoorOffers + Bytes({255, 254, 24, 255, 252, 5}));
}

}  // namespace
