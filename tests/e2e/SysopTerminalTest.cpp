// The sysop's terminal as it really is: a call of the real program in a tmux
// window of the usual 80 x 24, and in one too small for the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "harness/Installed.h"
#include "harness/Program.h"
#include "harness/TempDir.h"
#include "samplehost/SampleHost.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// One tmux server of the test's own, with one window running a local call
// in a sample host like the one of `make demo`.
struct TmuxCall {
  TempDir host;
  // The process id keeps test processes that run at the same time on separate tmux servers. Two of
  // these objects alive in one process would share a server.
  std::string server = "ruckpak-test-" + std::to_string(getpid());

  // The -f /dev/null keeps the user's own tmux configuration, and so any changed keys or status
  // line, out of the test.
  std::string Tmux(const std::string& arguments) {
    return CommandOutput("tmux -L " + server + " -f /dev/null " + arguments + " 2>&1");
  }
  bool Start(int columns, int rows) {
    SampleHostOptions options;
    options.areas = 4;
    options.messagesPerArea = 12;
    options.callerName = "Sample Sysop";
    BuildSampleHost(host.path, options);
    // The shell outlives the program: it stores the exit status for ExitCode, and the sleep keeps
    // the window open so that Pane can still show the last screen. Leak checking is off because a
    // leak report would change that status.
    std::string command = "cd " + Quoted(host.path) +
                          " && ASAN_OPTIONS=detect_leaks=0 " RUCKPAK_BINARY
                          " /L; echo $? > exit.txt; sleep 60";
    Tmux("new-session -d -s call -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
         Quoted(command));
    return !Tmux("list-sessions").empty();
  }
  // This runs before the members are destroyed, so the server and its window are told to go while
  // the host directory still exists.
  ~TmuxCall() { Tmux("kill-server"); }
  std::string Pane() { return Tmux("capture-pane -p -t call"); }
  // Looks only at what the window shows at each poll, every 100 ms. Text that has scrolled off is
  // missed, and text still on screen from an earlier step matches at once.
  bool WaitFor(const std::string& text, int timeoutMs = 20000) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (HarnessNowMs() < end) {
      if (Pane().find(text) != std::string::npos) return true;
      usleep(100 * 1000);
    }
    return false;
  }
  void Keys(const std::string& keys) { Tmux("send-keys -t call " + keys); }
  // An empty read means the call is still running, because the shell writes the file only after
  // the program ends. The echo's newline is kept, so success reads "0\n"; a timeout gives an empty
  // string.
  std::string ExitCode(int timeoutMs = 20000) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (HarnessNowMs() < end) {
      std::string code = ReadWholeFile(host / "exit.txt");
      if (!code.empty()) return code;
      usleep(100 * 1000);
    }
    return "";
  }
};

TEST(SysopTerminal, AnEightyByTwentyFourWindowShowsEveryLineOfTheCall) {
  ASSERT_TRUE(Installed({"tmux"}));
  TmuxCall call;
  ASSERT_TRUE(call.Start(80, 24));
  ASSERT_TRUE(call.WaitFor("[Press a Key]")) << call.Pane();
  std::string pane = call.Pane();
  EXPECT_NE(pane.find("+========= D-O-O-R-W-I-C-K ==========+"), std::string::npos) << pane;
  EXPECT_NE(pane.find("+=== Doorwick by the Ruckpak team ===+"), std::string::npos) << pane;
  call.Keys("Space");
  ASSERT_TRUE(call.WaitFor("Enter message area numbers")) << call.Pane();
  // The inner quotes keep the spaces: as four separate arguments, tmux would type 1234.
  call.Keys("'1 2 3 4' Enter");
  ASSERT_TRUE(call.WaitFor("Enter packing method")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Enter default protocol")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Choice -->")) << call.Pane();
  call.Keys("Enter");
  ASSERT_TRUE(call.WaitFor("Are you sure you want to download it?", 60000)) << call.Pane();
  pane = call.Pane();
  // The prompt's three lines, in order, at the bottom of the window.
  size_t size = pane.find("Packed message file (MAIL00.ZIP) is ");
  size_t time = pane.find("\nIt will take about 1 minute(s) to download\n");
  size_t question = pane.find("\nAre you sure you want to download it? [y,N] ->");
  EXPECT_NE(size, std::string::npos) << pane;
  EXPECT_NE(time, std::string::npos) << pane;
  EXPECT_LT(size, time) << pane;
  EXPECT_LT(time, question) << pane;
  // The search starts one past the newline that opens the question's row, so it finds the one that
  // closes it. That must be the last character captured; even a blank row below would fail.
  EXPECT_EQ(pane.find('\n', question + 1), pane.size() - 1) << "the question is the last row:\n" << pane;
  call.Keys("y Enter");
  EXPECT_EQ(call.ExitCode(), "0\n") << call.Pane();
}

TEST(SysopTerminal, ATooSmallWindowSaysSoAndTheCallGoesOn) {
  ASSERT_TRUE(Installed({"tmux"}));
  TmuxCall call;
  ASSERT_TRUE(call.Start(60, 20));
  ASSERT_TRUE(call.WaitFor("Ruckpak: this console is 60x20;")) << call.Pane();
  EXPECT_EQ(call.Pane().find("Press a Key"), std::string::npos) << call.Pane();
  // The pause is waiting although it was not drawn, so the key answers it before the window grows.
  call.Keys("Space");
  call.Tmux("resize-window -t call -x 80 -y 24");
  ASSERT_TRUE(call.WaitFor("Enter message area numbers")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Enter packing method")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Enter default protocol")) << call.Pane();
  call.Keys("1 Enter");
  ASSERT_TRUE(call.WaitFor("Choice -->")) << call.Pane();
  call.Keys("q Enter");
  EXPECT_EQ(call.ExitCode(), "0\n") << call.Pane();
}

// The sysop makes a window that was too small large enough while the door
// waits for a key: the screen is drawn at once, before any key.
TEST(SysopTerminal, AWindowResizedDuringAKeyWaitIsDrawnAtOnce) {
  ASSERT_TRUE(Installed({"tmux"}));
  TmuxCall call;
  ASSERT_TRUE(call.Start(60, 20));
  ASSERT_TRUE(call.WaitFor("Ruckpak: this console is 60x20;")) << call.Pane();
  call.Tmux("resize-window -t call -x 80 -y 24");
  ASSERT_TRUE(call.WaitFor("[Press a Key]", 5000)) << call.Pane();
  EXPECT_NE(call.Pane().find("D-O-O-R-W-I-C-K"), std::string::npos) << call.Pane();
  call.Tmux("resize-window -t call -x 132 -y 50");
  ASSERT_TRUE(call.WaitFor("D-O-O-R-W-I-C-K", 5000)) << call.Pane();
  call.Tmux("resize-window -t call -x 70 -y 24");
  ASSERT_TRUE(call.WaitFor("Ruckpak: this console is 70x24;", 5000)) << call.Pane();
  call.Tmux("resize-window -t call -x 80 -y 24");
  ASSERT_TRUE(call.WaitFor("[Press a Key]", 5000)) << call.Pane();
  call.Keys("Space");
  ASSERT_TRUE(call.WaitFor("Enter message area numbers")) << call.Pane();
}

// A remote call whose console is a terminal window of its own, the window
// being the program's controlling terminal as when a host starts the door
// in a window.
struct WindowedRemoteCall {
  TempDir host;
  int master = -1;  // the window
  int peer = -1;    // the caller
  // Back to -1 once Exit has reaped the child, so the destructor cannot signal a process id that
  // is no longer ours.
  pid_t pid = -1;
  // Everything the caller was sent since the start. WaitFor searches it from the beginning, so
  // each awaited text must be one that has not appeared before.
  std::string received;

  bool Start() {
    SampleHostOptions options;
    options.privilege = 5;
    BuildSampleHost(host.path, options);
    // O_NOCTTY keeps the test process from taking this terminal as its own controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    std::string slave = ptsname(master);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    pid = fork();
    if (pid == 0) {
      // Must precede the open: only a session leader without a controlling terminal acquires one
      // by opening it, and the hang-up on closing the window depends on that.
      setsid();
      int window = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      if (window < 0) _exit(126);
      dup2(window, 0);
      dup2(window, 1);
      dup2(window, 2);
      dup2(sv[1], 5);
      // The child's copies of the master and of the caller's socket must go too. With a master
      // copy left open, closing the window in the test would not hang it up. Descriptor 5 stays,
      // as /H5 names it.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != 5) close(fd);
      }
      if (chdir(host.path.c_str()) != 0) _exit(126);
      putenv(const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"));
      execl(RUCKPAK_BINARY, RUCKPAK_BINARY, "/H5", "/B38400", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    peer = sv[0];
    return pid > 0;
  }
  // Reads the window (so that drawing never blocks) and the caller's side.
  void Pump(int waitMs) {
    // poll skips negative descriptors, so this still works after the test has closed the window
    // and set master to -1.
    pollfd fds[2] = {{master, POLLIN, 0}, {peer, POLLIN, 0}};
    if (poll(fds, 2, waitMs) <= 0) return;
    char buffer[8192];
    if (master >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
      // What is drawn is thrown away. Once the program's side is closed, poll returns at once and
      // read fails, so the sleep prevents a busy loop.
      if (read(master, buffer, sizeof buffer) <= 0) usleep(10000);
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(peer, buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
    }
  }
  bool WaitFor(const std::string& text, int timeoutMs = 20000) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (received.find(text) == std::string::npos && HarnessNowMs() < end) Pump(50);
    return received.find(text) != std::string::npos;
  }
  void Type(const std::string& keys) { (void)!write(peer, keys.data(), keys.size()); }
  // Keeps pumping while it waits, so the program cannot stall on a full window or line. A death by
  // signal gives 128 plus its number, such as 137 for SIGKILL; a timeout gives -1 and leaves the
  // child to the destructor.
  int Exit(int timeoutMs = 30000) {
    int64_t end = HarnessNowMs() + timeoutMs;
    while (HarnessNowMs() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      Pump(20);
    }
    return -1;
  }
  ~WindowedRemoteCall() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (peer >= 0) close(peer);
  }
};

// The sysop closes the window: the console goes, the caller stays and
// finishes the call. A SIGHUP while the window is still there is the line's.
TEST(SysopTerminal, ClosingTheConsoleWindowLeavesTheRemoteCallerOnline) {
  for (bool windowClosed : {true, false}) {
    SCOPED_TRACE(windowClosed ? "window closed" : "SIGHUP with the window open");
    WindowedRemoteCall call;
    ASSERT_TRUE(call.Start());
    ASSERT_TRUE(call.WaitFor("[Press a Key]")) << call.received;
    if (windowClosed) {
      close(call.master);  // the kernel hangs up the session
      call.master = -1;
    } else {
      // The same signal as in the other case, but the terminal still exists, so the program takes
      // it as the caller's hang-up and exits with 5 despite the key typed below.
      kill(call.pid, SIGHUP);
    }
    // Gives the program time to notice the signal before the key arrives.
    usleep(200 * 1000);
    call.Type(" ");
    if (!windowClosed) {
      EXPECT_EQ(call.Exit(), 5);
      continue;
    }
    ASSERT_TRUE(call.WaitFor("Enter message area numbers")) << call.received;
    call.Type("1\r");
    ASSERT_TRUE(call.WaitFor("Enter packing method")) << call.received;
    call.Type("1\r");
    ASSERT_TRUE(call.WaitFor("Enter default protocol")) << call.received;
    call.Type("1\r");
    ASSERT_TRUE(call.WaitFor("Choice -->")) << call.received;
    call.Type("q\r");
    EXPECT_EQ(call.Exit(), 0);
  }
}

}  // namespace
