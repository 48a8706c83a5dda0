// Reads the host log that a run of the program wrote: each line's marker and
// text, without the date fields, and checks the host's line layout.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/TempDir.h"

struct LoggedLine {
  char marker = 0;
  std::string text;
};

// "M dd Mon hh:mm:ss Ruckpak  text" or "... Ruckpak{n}  text", CR LF ended.
// Empty lines (the one after each run's End line) are passed over.
inline std::vector<LoggedLine> ReadLogLines(const std::string& path) {
  std::vector<LoggedLine> lines;
  std::string data = ReadWholeFile(path);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "log line without CR LF: " << data.substr(pos);
      break;
    }
    std::string line = data.substr(pos, end - pos);
    pos = end + 2;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t name = line.find(" Ruckpak");
    size_t text = line.find("  ", name == std::string::npos ? 0 : name);
    if (line.size() < 20 || line[1] != ' ' || name != 17 || text == std::string::npos) {
      ADD_FAILURE() << "not in the host's layout: " << line;
      continue;
    }
    lines.push_back({line[0], line.substr(text + 2)});
  }
  return lines;
}

inline std::string LogSummary(const std::vector<LoggedLine>& lines) {
  std::string s;
  for (const auto& l : lines) s += std::string(1, l.marker) + " " + l.text + "\n";
  return s;
}
