// The programs the door runs, in whole remote calls: the line on any
// descriptor number, no child waiting on the door's standard input, a
// transfer whose other side has stopped, a flood of error output, what a
// transfer leaves behind, and a hang-up at the very end of the call.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/Receiver.h"
#include "harness/TempDir.h"
#include "rep/RepWriter.h"
#include "samplehost/SampleHost.h"

namespace {

// The resident peak of a running process, in kilobytes.
long PeakKilobytes(pid_t pid) {
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

bool Alive(const std::string& pidFile) {
  const std::string text = ReadWholeFile(pidFile);
  if (text.empty()) return false;
  const pid_t pid = std::atoi(text.c_str());
  std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // A zombie waiting for its new parent counts as gone.
  const size_t close = stat.rfind(')');
  return pid > 0 && close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

struct ChildProgram : ::testing::Test {
  TempDir host;
  TempDir caller;  // where the caller's programs keep their files
  ProgramRun run;
  std::vector<std::string> pidFiles;  // programs a test left, killed at the end

  void SetUp() override {
    ASSERT_TRUE(Installed({"sz", "rz", "zip", "unzip", "setsid"}));
    SampleHostOptions options;
    options.privilege = 5;
    BuildSampleHost(host.path, options);
    AddConfig(
        "QwkId MYBBS\n"
        "Receive Zmodem rz _-q_-R_<&%p_>&%p\n"
        "Extract Zip unzip _-qq_-j_-o_-C_%a_%f\n");
  }
  void TearDown() override {
    for (const std::string& file : pidFiles) {
      const pid_t pid = std::atoi(ReadWholeFile(file).c_str());
      if (pid > 0) kill(pid, SIGKILL);
    }
    if (run.pid > 0 && run.exitCode < 0 && !run.killed) {
      kill(run.pid, SIGKILL);
      WaitExit(run, 5000);
    }
  }

  void AddConfig(const std::string& lines) {
    std::ofstream cfg(host / "Ruckpak.cfg", std::ios::binary | std::ios::app);
    cfg << lines;
  }
  void Script(const std::string& name, const std::string& body) {
    WriteWholeFile(host / name, "#!/bin/sh\n" + body + "\n");
    chmod((host / name).c_str(), 0755);
  }

  // A new caller's call up to the main menu: every area, Zip, the protocol
  // numbered `protocol`, the text file. The door's standard input stays an
  // open pipe that nobody writes to, as a console would.
  void CallToMenu(int lineFd = 5, const char* protocol = "1\r", const std::string& stderrPath = "",
                  LineType line = LineType::Socket) {
    ProgramOptions options;
    options.cwd = host.path;
    options.line = line;
    options.lineFd = lineFd;
    options.args = {"/H" + std::to_string(lineFd), "/B38400"};
    options.stderrPath = stderrPath;
    ASSERT_TRUE(StartProgram(options, run));
    ASSERT_TRUE(WaitForText(run, "[Press a Key]", 20000, true)) << run.output;
    SendLine(run, " ");
    for (const char* answer : {"1,2,3,4\r", "1\r", protocol, "1\r"}) {
      const size_t from = run.lineOutput.size();
      ASSERT_TRUE(WaitForText(run, "--> ", 20000, true, from)) << run.lineOutput;
      SendLine(run, answer);
    }
    ASSERT_TRUE(WaitForText(run, "Choice --> ", 30000, true)) << run.lineOutput;
  }

  // ENTER at the menu and yes to the download, pressing a key at every
  // pause on the way; returns where the transfer starts on the line.
  size_t StartDownload() {
    const size_t from = run.lineOutput.size();
    SendLine(run, "\r");
    size_t pauses = from;
    for (int64_t until = HarnessNowMs() + 60000;
         run.lineOutput.find("Are you sure you want to download it?", from) == std::string::npos &&
         HarnessNowMs() < until && run.peerFd >= 0;) {
      PumpOutput(run, 50);
      const size_t pause = run.lineOutput.find("[Press a Key]", pauses);
      if (pause != std::string::npos) {
        pauses = pause + 1;
        SendLine(run, "\r");
      }
    }
    EXPECT_TRUE(WaitForText(run, "Are you sure you want to download it?", 1000, true, from))
        << run.lineOutput;
    SendLine(run, "y\r");
    EXPECT_TRUE(WaitForText(run, "Prepare to download", 20000, true, from)) << run.lineOutput;
    return run.lineOutput.size();
  }

  // The caller's reader made a reply packet holding `messages` as MYBBS.MSG.
  std::string Packet(const std::string& messages) {
    WriteWholeFile(caller / "MYBBS.MSG", messages);
    const std::string command = "cd '" + caller.path + "' && zip -q -j MYBBS.REP MYBBS.MSG";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return caller / "MYBBS.REP";
  }

  // [P]; then the caller's sz sends `file`, its bytes carried by the test.
  // With stopAfter the caller's sz is killed once it has sent that many
  // bytes, and the line stays up. With loseOverAndOut the "OO" sz sends
  // after the receiver's ZFIN is lost, as when sz flushes its terminal as it
  // ends. Returns sz's wait status.
  int Upload(const std::string& file, size_t stopAfter = 0, bool loseOverAndOut = false) {
    const size_t from = run.lineOutput.size();
    SendLine(run, "P\r");
    if (!WaitForText(run, "Start the upload of MYBBS.REP", 20000, true, from)) {
      ADD_FAILURE() << run.lineOutput.substr(from);
      return -1;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    const pid_t sz = fork();
    if (sz == 0) {
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      execlp("sz", "sz", "-q", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    size_t sent = 0;
    int status = -1;
    bool finished = false;  // the door's rz sent its ZFIN
    for (int64_t until = HarnessNowMs() + 30000; HarnessNowMs() < until;) {
      if (waitpid(sz, &status, WNOHANG) == sz) break;
      pollfd fds[2] = {{run.peerFd, POLLIN, 0}, {sv[0], POLLIN, 0}};
      if (poll(fds, 2, 20) <= 0) continue;
      char buffer[4096];
      if (fds[0].revents & POLLIN) {
        const ssize_t n = read(run.peerFd, buffer, sizeof buffer);
        if (n > 0) {
          const std::string bytes(buffer, static_cast<size_t>(n));
          run.lineOutput += bytes;
          if (bytes.find("*\x18"
                         "B08") != std::string::npos)
            finished = true;
          SendAll(sv[0], bytes);
        }
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(sv[0], buffer, sizeof buffer);
        if (n > 0) {
          std::string bytes(buffer, static_cast<size_t>(n));
          if (loseOverAndOut && finished && bytes.find("OO") != std::string::npos)
            bytes.erase(bytes.find("OO"), 2);
          SendAll(run.peerFd, bytes);
          sent += static_cast<size_t>(n);
        }
        if (stopAfter != 0 && sent >= stopAfter) {
          kill(sz, SIGKILL);
          waitpid(sz, &status, 0);
          break;
        }
      }
    }
    if (waitpid(sz, &status, WNOHANG) == 0) {
      kill(sz, SIGKILL);
      waitpid(sz, &status, 0);
      ADD_FAILURE() << "the caller's sz did not end";
    }
    close(sv[0]);
    return status;
  }

  // Waits for `needle`, pressing a key at every "[Press a Key]" on the way.
  bool WaitPressingKeys(const std::string& needle, size_t from) {
    size_t pauses = from;
    for (const int64_t until = HarnessNowMs() + 30000; HarnessNowMs() < until;) {
      if (WaitForText(run, needle, 200, true, from)) return true;
      const size_t pause = run.lineOutput.find("[Press a Key]", pauses);
      if (pause != std::string::npos) {
        pauses = pause + 1;
        SendLine(run, " ");
      }
    }
    return false;
  }

  void Quit(size_t from) {
    ASSERT_TRUE(WaitPressingKeys("Choice --> ", from)) << run.lineOutput.substr(from);
    SendLine(run, "Q\r");
    EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
  }
  std::string Log() const { return ReadWholeFile(host / "Ruckpak.log"); }
  void BothTransfers(int lineFd);

  // A transfer program that leaves a process behind on the line, started
  // with `start`: the call still ends for the caller.
  void LeaveBehind(const std::string& start) {
    Script("leave", start + "sleep 601 <&$1 >&$1 &\necho $! > left.pid\nexit 0");
    pidFiles.push_back(host / "left.pid");
    AddConfig("Protos Leave leave _%p\n");
    ASSERT_NO_FATAL_FAILURE(CallToMenu(5, "2\r"));
    const size_t at = StartDownload();
    ASSERT_TRUE(WaitForText(run, "No errors occured during transfer.", 20000, true, at)) << run.lineOutput;
    if (start.empty()) {
      EXPECT_FALSE(Alive(host / "left.pid")) << "the program's group is ended with it";
    }
    // The delivery ends the call.
    const int line = run.peerFd;
    run.peerFd = -1;  // the test reads the caller's end itself from here
    EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
    // The caller's end reads the end of the connection.
    bool ended = false;
    for (int64_t until = HarnessNowMs() + 10000; !ended && HarnessNowMs() < until;) {
      pollfd p{line, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(line, buffer, sizeof buffer);
      ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }
    close(line);
    EXPECT_TRUE(ended) << "the caller is still connected after the call";
  }
};

// An upload and then a download with sz and rz, the line on descriptor
// `lineFd`.
void ChildProgram::BothTransfers(int lineFd) {
  ASSERT_NO_FATAL_FAILURE(CallToMenu(lineFd));
  RepReply reply;
  reply.conference = 1;
  reply.to = "Someone";
  reply.subject = "From the line";
  reply.text = "Hello.\n";
  const size_t before = run.lineOutput.size();
  ASSERT_EQ(Upload(Packet(RepMessagesFile("MYBBS", {reply}))), 0);
  ASSERT_TRUE(WaitForText(run, "1 of 1 replies posted.", 30000, true, before))
      << run.lineOutput.substr(before);
  ASSERT_TRUE(WaitPressingKeys("Choice --> ", before)) << run.lineOutput.substr(before);

  TempDir received;
  const size_t at = StartDownload();
  ReceiveOptions receive;
  receive.heard = [this](const std::string& bytes) { run.lineOutput += bytes; };
  const int rzStatus = ReceiveDownload(run.peerFd, received.path, receive);
  ASSERT_TRUE(WIFEXITED(rzStatus));
  EXPECT_EQ(WEXITSTATUS(rzStatus), 0);
  ASSERT_TRUE(WaitForText(run, "No errors occured during transfer.", 20000, true, at)) << run.lineOutput;
  EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
  EXPECT_GT(ReadWholeFile(received / "MAIL00.ZIP").size(), 100u);
  EXPECT_EQ(Log().find("Error code from xfer program"), std::string::npos) << Log();
}

// dash takes one digit after <& and >&: the line on descriptor 13 is given
// to sz and rz on a low descriptor, and both directions work.
TEST_F(ChildProgram, TheLineOnAHighDescriptorReachesBothTransfers) { BothTransfers(13); }

// The line as the door's standard input: the programs find it at 0.
TEST_F(ChildProgram, TheLineOnStandardInputReachesBothTransfers) { BothTransfers(0); }

// sz ends its session with "OO" and then flushes its terminal: on the
// door's own socket nothing of it is lost, and on a terminal line too the
// door's next words come only after it.
TEST_F(ChildProgram, TheTransferProgramsLastBytesComeBeforeTheDoorsNextWords) {
  ASSERT_NO_FATAL_FAILURE(CallToMenu(5, "1\r", "", LineType::Pty));
  TempDir received;
  const size_t at = StartDownload();
  ReceiveOptions receive;
  receive.heard = [this](const std::string& bytes) { run.lineOutput += bytes; };
  const int rzStatus = ReceiveDownload(run.peerFd, received.path, receive);
  ASSERT_TRUE(WIFEXITED(rzStatus));
  ASSERT_TRUE(WaitForText(run, "No errors occured during transfer.", 20000, true, at)) << run.lineOutput;
  const size_t said = run.lineOutput.find("\r\nNo errors occured during transfer.", at);
  ASSERT_NE(said, std::string::npos);
  EXPECT_EQ(run.lineOutput.substr(said - 2, 2), "OO") << run.lineOutput.substr(at);
  EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
}

// The caller's sz lost its closing "OO": the door's rz, which would wait 30
// seconds for it, is given it after a short quiet, and the caller is told
// what the door does next.
TEST_F(ChildProgram, AnUploadWhoseSendersLastWordIsLostEndsWithoutALongSilence) {
  ASSERT_NO_FATAL_FAILURE(CallToMenu());
  RepReply reply;
  reply.conference = 1;
  reply.subject = "Quickly";
  reply.text = "Hello.\n";
  const size_t before = run.lineOutput.size();
  ASSERT_EQ(Upload(Packet(RepMessagesFile("MYBBS", {reply})), 0, true), 0);
  const int64_t senderDone = HarnessNowMs();
  ASSERT_TRUE(WaitForText(run, "Checking and unpacking your reply packet...", 30000, true, before))
      << run.lineOutput.substr(before);
  EXPECT_LT(HarnessNowMs() - senderDone, 8000);
  ASSERT_TRUE(WaitForText(run, "1 of 1 replies posted.", 30000, true, before))
      << run.lineOutput.substr(before);
  Quit(before);
}

// A packet that unpacks past MaxRepUnpacked makes unzip ask whether to go
// on; it reads the null device, not the console's keys, and gives up.
TEST_F(ChildProgram, AnUnpackerThatWouldAskDoesNotWaitOnTheConsole) {
  AddConfig("MaxRepUnpacked 100\n");
  ASSERT_NO_FATAL_FAILURE(CallToMenu());
  const size_t before = run.lineOutput.size();
  ASSERT_EQ(Upload(Packet(std::string(3000000, ' '))), 0);
  ASSERT_TRUE(WaitForText(run, "Nothing was posted.", 30000, true, before)) << run.lineOutput.substr(before);
  Quit(before);
}

// The caller's sz is killed in the middle of the upload with the line still
// up: the door's rz is ended once the caller's side has stood still for
// TransferIdle seconds, the caller is told, and the call goes on.
TEST_F(ChildProgram, AnUploadWhoseSenderStoppedEndsAndTheCallGoesOn) {
  AddConfig("TransferIdle 10\nMaxRepSize 512\n");
  ASSERT_NO_FATAL_FAILURE(CallToMenu());
  std::mt19937 random(7);
  std::string noise(300000, ' ');
  for (char& c : noise) c = static_cast<char>(random());
  const size_t before = run.lineOutput.size();
  Upload(Packet(noise), 20000);
  const int64_t stoppedAt = HarnessNowMs();
  ASSERT_TRUE(WaitForText(run, "The transfer was ended: nothing moved on your side for 10 seconds.", 40000,
                          true, before))
      << run.lineOutput.substr(before);
  EXPECT_GE(HarnessNowMs() - stoppedAt, 9000);
  EXPECT_TRUE(WaitForText(run, "Nothing was posted.", 30000, true, before));
  Quit(before);
  EXPECT_NE(Log().find("Transfer ended: the caller's side stood still for 10 seconds"), std::string::npos)
      << Log();
}

// The caller's rz is killed in the middle of a YMODEM download and the
// client goes on reading the line: the door's sz, which would wait for an
// answer for minutes on end, resending now and then, is ended after
// TransferIdle seconds, and the call goes on.
TEST_F(ChildProgram, ADownloadWhoseReceiverStoppedEndsAndTheCallGoesOn) {
  AddConfig("TransferIdle 10\nProtos Ymodem sz _--ymodem_-q_%a_<&%p_>&%p\n");
  ASSERT_NO_FATAL_FAILURE(CallToMenu(5, "2\r"));
  const size_t at = StartDownload();
  TempDir received;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const pid_t rz = fork();
  if (rz == 0) {
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    if (chdir(received.path.c_str()) != 0) _exit(126);
    execlp("rz", "rz", "--ymodem", "-q", "-y", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  size_t carried = 0;
  for (int64_t until = HarnessNowMs() + 20000; carried < 3000 && HarnessNowMs() < until;) {
    pollfd fds[2] = {{run.peerFd, POLLIN, 0}, {sv[0], POLLIN, 0}};
    if (poll(fds, 2, 20) <= 0) continue;
    char buffer[1024];
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(run.peerFd, buffer, sizeof buffer);
      if (n > 0) {
        SendAll(sv[0], buffer, static_cast<size_t>(n));
        carried += static_cast<size_t>(n);
      }
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(sv[0], buffer, sizeof buffer);
      if (n > 0) SendAll(run.peerFd, buffer, static_cast<size_t>(n));
    }
  }
  kill(rz, SIGKILL);
  waitpid(rz, nullptr, 0);
  close(sv[0]);
  ASSERT_GE(carried, 3000u) << "the download did not start";
  const int64_t stoppedAt = HarnessNowMs();
  ASSERT_TRUE(
      WaitForText(run, "The transfer was ended: nothing moved on your side for 10 seconds.", 60000, true, at))
      << run.lineOutput.substr(at);
  EXPECT_GE(HarnessNowMs() - stoppedAt, 9000);
  EXPECT_TRUE(WaitForText(run, "The download did not complete.", 30000, true, at));
  Quit(at);
}

// A transfer program that writes 400 MB on its standard error: the door
// keeps the end of it, not all of it.
TEST_F(ChildProgram, AFloodOfErrorOutputIsNotGatheredWhole) {
  Script("flood", "head -c 400000000 /dev/zero >&2\nexit 0");
  AddConfig("Protos Flood flood _%a\n");
  ASSERT_NO_FATAL_FAILURE(CallToMenu(5, "2\r", "/dev/null"));
  const size_t at = StartDownload();
  ASSERT_TRUE(WaitForText(run, "No errors occured during transfer.", 60000, true, at)) << run.lineOutput;
  const long peak = PeakKilobytes(run.pid);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 250 * 1024) << "kilobytes resident at the peak";
  EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
}

TEST_F(ChildProgram, WhatATransferLeavesInItsGroupDoesNotKeepTheCallerOn) { LeaveBehind(""); }

TEST_F(ChildProgram, WhatATransferLeavesInASessionOfItsOwnDoesNotKeepTheCallerOn) { LeaveBehind("setsid "); }

// At the end of a call on a TCP connection the door reads what the caller
// typed last and shuts the connection down in order: the caller reads the
// goodbye and the end of the connection, not a reset.
TEST_F(ChildProgram, TheEndOfACallOnATcpLineIsNoReset) {
  ASSERT_NO_FATAL_FAILURE(CallToMenu(5, "1\r", "", LineType::Tcp));
  const size_t from = run.lineOutput.size();
  SendLine(run, "Q\r");
  ASSERT_TRUE(WaitForText(run, "Please wait a sec", 20000, true, from)) << run.lineOutput.substr(from);
  // Typed while the door no longer reads keys.
  const int line = run.peerFd;
  run.peerFd = -1;  // the test reads the caller's end itself from here
  SendAll(line, "keys nobody reads");
  EXPECT_EQ(WaitExit(run, 30000), 0) << run.output;
  std::string heard;
  int error = 0;
  for (int64_t until = HarnessNowMs() + 10000; HarnessNowMs() < until;) {
    pollfd p{line, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(line, buffer, sizeof buffer);
    if (n > 0) heard.append(buffer, static_cast<size_t>(n));
    if (n == 0) break;
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      error = errno;
      break;
    }
  }
  close(line);
  EXPECT_EQ(error, 0) << strerror(error);
}

// A hang-up while the door says goodbye after Q is a hang-up: code 5.
TEST_F(ChildProgram, AHangUpAfterQuitEndsWithCodeFive) {
  ASSERT_NO_FATAL_FAILURE(CallToMenu());
  const size_t from = run.lineOutput.size();
  SendLine(run, "Q\r");
  ASSERT_TRUE(WaitForText(run, "Please wait a sec", 20000, true, from)) << run.lineOutput.substr(from);
  HangUp(run);
  EXPECT_EQ(WaitExit(run, 30000), 5) << run.output;
  EXPECT_NE(Log().find("User requested hangup"), std::string::npos) << Log();
}

}  // namespace
