// MultiMail, the offline reader, in a tmux server of the test's own on a
// screen of 100 x 40, with its HOME in a folder of the test's: keys sent,
// the screen read back as text (or with its attributes).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harness/Program.h"
#include "platform/Text.h"

// MultiMail on Linux writes for a Latin-1 terminal; with `latin1` it has
// one (luit between it and tmux), so that its 8-bit characters reach the
// pane as the letters they are.
class MultiMail {
 public:
  MultiMail(const std::string& home, const std::string& packet, bool latin1 = false)
      : socket_(Format("rkpk-mm-%d", getpid())) {
    const std::string terminal = latin1 ? "luit -encoding ISO8859-1 -- " : "";
    Tmux("new-session -d -x 100 -y 40 -s mm " +
         Quoted("env HOME=" + Quoted(home) + " " + terminal + "mm " + Quoted(packet)));
  }
  ~MultiMail() { Tmux("kill-server"); }
  MultiMail(const MultiMail&) = delete;
  MultiMail& operator=(const MultiMail&) = delete;
  void Keys(const std::string& keys) { Tmux("send-keys -t mm " + keys); }
  // The screen as text, or with its attributes as escape sequences.
  std::string Screen(bool attributes = false) {
    return CommandOutput(Command(attributes ? "capture-pane -p -e -t mm" : "capture-pane -p -t mm"));
  }
  bool WaitFor(const std::string& text, int timeoutMs = 30000) {
    for (int64_t end = HarnessNowMs() + timeoutMs; HarnessNowMs() < end; usleep(100 * 1000)) {
      if (Screen().find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::string Quoted(const std::string& word) { return "'" + word + "'"; }
  std::string Command(const std::string& arguments) const {
    return "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
  }
  void Tmux(const std::string& arguments) { (void)!system(Command(arguments).c_str()); }
  std::string socket_;
};

// The line of the screen that holds `text`.
inline std::string LineWith(const std::string& screen, const std::string& text) {
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) return line;
  }
  return "";
}

// The two numbers at the end of an area row: its total and unread letters.
inline std::string Counts(const std::string& row) {
  std::istringstream in(row);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // The row ends with the frame: "... Total Unread xhx".
  return words.size() >= 3 ? words[words.size() - 3] + " " + words[words.size() - 2] : "";
}
