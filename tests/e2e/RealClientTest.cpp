// Whole calls with real clients: inetutils telnet (as it comes up, and
// switched to character mode by hand) on a telnet line, and socat as a raw
// TCP client on a plain line. The door is started by the example start
// script's listener; each client runs on a pseudo-terminal of the test's,
// which plays the caller's terminal: it answers the cursor position
// request, types one key at a time, and hands the download to rz.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/Receiver.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

const std::string kStartScript = std::string(RUCKPAK_SOURCE_DIR) + "/examples/start-door.sh";

// A client program on a pseudo-terminal; `screen` is all it wrote there.
struct Client {
  pid_t pid = -1;
  int master = -1;
  std::string screen;
};

bool StartClient(const std::vector<std::string>& argv, Client& client) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    setenv("TERM", "xterm", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  HarnessSetNonBlocking(master);
  client.pid = pid;
  client.master = master;
  return true;
}

// Reads what the client wrote to its terminal for up to waitMs, answering
// a cursor position request as a terminal does.
void Pump(Client& client, int waitMs) {
  pollfd p{client.master, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return;
  char buffer[4096];
  for (ssize_t n; (n = read(client.master, buffer, sizeof buffer)) > 0;) {
    size_t before = client.screen.size();
    client.screen.append(buffer, static_cast<size_t>(n));
    if (client.screen.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos) {
      SendAll(client.master, "\x1b[25;1R");
    }
  }
}

bool WaitScreen(Client& client, const std::string& text, int timeoutMs, size_t from = 0) {
  int64_t end = HarnessNowMs() + timeoutMs;
  while (client.screen.find(text, from) == std::string::npos && HarnessNowMs() < end) Pump(client, 50);
  return client.screen.find(text, from) != std::string::npos;
}

// One key at a time, as a person types, each echo awaited a moment.
void TypeKeys(Client& client, const std::string& keys) {
  for (char ch : keys) {
    SendAll(client.master, std::string(1, ch));
    Pump(client, 60);
  }
}

// rz takes the download in `directory` from the client's terminal, ending
// with it; its wait status.
int Download(Client& client, const std::string& directory) {
  ReceiveOptions options;
  options.tailMs = 0;
  return ReceiveDownload(client.master, directory, options);
}

struct ClientCase {
  const char* name;
  bool telnetLine;
  bool characterModeByHand;  // telnet: escape to its prompt and say "mode character"
  bool socat;
};

struct RealClient : ::testing::TestWithParam<ClientCase> {};

TEST_P(RealClient, TakesTheMailEndToEnd) {
  const ClientCase& c = GetParam();
  const char* program = c.socat ? "socat" : "telnet";
  ASSERT_TRUE(Installed({program, "python3", "rz", "zip"}));
  TempDir host, received;
  SampleHostOptions hostOptions;
  hostOptions.privilege = 5;
  BuildSampleHost(host.path, hostOptions);
  {
    std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << (c.telnetLine ? "Telnet Yes\n" : "Telnet No\n") << "AnsiDetect Yes\nUtf8 Yes\n";
  }
  ProgramOptions options;
  options.binary = kStartScript;
  options.args = {"listen", "0", "0", "/N"};  // the archive stays, to compare
  options.cwd = host.path;
  options.env = {"RUCKPAK=" RUCKPAK_BINARY, "ASAN_OPTIONS=detect_leaks=0"};
  ProgramRun door;
  ASSERT_TRUE(StartProgram(options, door));
  const std::string announce = "listening on 127.0.0.1:";
  ASSERT_TRUE(WaitForText(door, announce, 30000)) << door.output;
  ASSERT_TRUE(WaitForText(door, "\n", 5000, false, door.output.find(announce)));
  const std::string port =
      std::to_string(std::atoi(door.output.c_str() + door.output.find(announce) + announce.size()));

  Client client;
  std::vector<std::string> argv = c.socat
                                      ? std::vector<std::string>{"socat", "-,rawer", "tcp:127.0.0.1:" + port}
                                      : std::vector<std::string>{"telnet", "127.0.0.1", port};
  ASSERT_TRUE(StartClient(argv, client));

  ASSERT_TRUE(WaitScreen(client, "[Press a Key]", 30000)) << client.screen;
  // The terminal's answer turned colour on, and was no key: the banner waits.
  EXPECT_NE(client.screen.find("[Press a Key]\x1b[13D"), std::string::npos) << client.screen;
  EXPECT_FALSE(WaitScreen(client, "Enter message area numbers", 500));
  if (c.characterModeByHand) {
    SendAll(client.master, "\x1d");
    ASSERT_TRUE(WaitScreen(client, "telnet>", 10000)) << client.screen;
    SendAll(client.master, "mode character\r");
    Pump(client, 500);
  }
  TypeKeys(client, " ");
  ASSERT_TRUE(WaitScreen(client, "Enter message area numbers", 20000)) << client.screen;
  ASSERT_TRUE(WaitScreen(client, "--> ", 20000, client.screen.find("Enter message area numbers")));
  size_t typed = client.screen.size();
  TypeKeys(client, "1 2\r");
  ASSERT_TRUE(WaitScreen(client, "Enter packing method", 20000)) << client.screen;
  // One echo per key, and the Enter as one line end.
  EXPECT_EQ(client.screen.substr(typed, 5), "1 2\r\n");
  ASSERT_TRUE(WaitScreen(client, "--> ", 20000, client.screen.find("Enter packing method")));
  TypeKeys(client, "1\r");
  ASSERT_TRUE(WaitScreen(client, "Enter default protocol", 20000)) << client.screen;
  ASSERT_TRUE(WaitScreen(client, "--> ", 20000, client.screen.find("Enter default protocol")));
  TypeKeys(client, "1\r");
  ASSERT_TRUE(WaitScreen(client, "Choice -->", 20000)) << client.screen;
  size_t menu = client.screen.rfind("new messages in areas:");
  ASSERT_NE(menu, std::string::npos) << client.screen;
  EXPECT_NE(client.screen.find("[001]", menu), std::string::npos) << client.screen.substr(menu);
  EXPECT_NE(client.screen.find("[002]", menu), std::string::npos) << client.screen.substr(menu);
  EXPECT_EQ(client.screen.find("[003]", menu), std::string::npos) << client.screen.substr(menu);

  TypeKeys(client, "\r");
  size_t pausesSeen = client.screen.size();
  int64_t questionBy = HarnessNowMs() + 60000;
  while (client.screen.find("Are you sure you want to download it?") == std::string::npos &&
         HarnessNowMs() < questionBy) {
    Pump(client, 50);
    size_t pause = client.screen.find("[Press a Key]", pausesSeen);
    if (pause != std::string::npos) {
      pausesSeen = pause + 1;
      TypeKeys(client, " ");
    }
  }
  ASSERT_TRUE(WaitScreen(client, "Are you sure you want to download it?", 1000)) << client.screen;
  TypeKeys(client, "y\r");
  ASSERT_TRUE(WaitScreen(client, "Prepare to download", 20000)) << client.screen;
  const int rzStatus = Download(client, received.path);
  ASSERT_TRUE(WIFEXITED(rzStatus)) << rzStatus;
  EXPECT_EQ(WEXITSTATUS(rzStatus), 0);
  EXPECT_EQ(WaitExit(door, 60000), 0) << door.output;
  kill(client.pid, SIGTERM);
  waitpid(client.pid, nullptr, 0);
  close(client.master);
  ASSERT_TRUE(std::filesystem::exists(host / "MAIL00.ZIP"));
  EXPECT_EQ(ReadWholeFile(received / "MAIL00.ZIP"), ReadWholeFile(host / "MAIL00.ZIP"));
}

INSTANTIATE_TEST_SUITE_P(Clients, RealClient,
                         ::testing::Values(ClientCase{"TelnetAsItComesUp", true, false, false},
                                           ClientCase{"TelnetInCharacterMode", true, true, false},
                                           ClientCase{"SocatRaw", false, false, true}),
                         [](const ::testing::TestParamInfo<ClientCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
