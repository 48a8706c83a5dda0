// ruckpak-samplehost: writes a complete sample host for trying the door, for
// the demo, the tests and the benchmarks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "samplehost/SampleHost.h"

namespace {

// Turns the command line into a SampleHostOptions and a target directory, then hands both to
// BuildSampleHost, which writes the files. Arguments are read once from left to right, and a bad
// one ends the run through Refuse with status 2 before the disk is touched. The directory is made
// after the whole line has been accepted; failing there gives status 1. The defaults in the usage
// text repeat the initializers of SampleHostOptions, so the two must change together.
const char kUsage[] =
    "usage: ruckpak-samplehost [OPTION...] DIR\n"
    "\n"
    "Writes a sample host for the Ruckpak door under DIR (made when missing; files\n"
    "of the same names there are replaced): Max.Prm, the host's caller file\n"
    "User.bbs, the caller's last-user file, AREA.DAT with its index AREA.IDX,\n"
    "message areas under DIR/areas/ with stored messages (some addressed to the\n"
    "caller, one private) and lastread files, and a Ruckpak.cfg with zip, tar and\n"
    "sz. Then, in DIR:  ruckpak /L  for a local call, or  ruckpak --check.\n"
    "\n"
    "Options:\n"
    "  --areas N       message areas (default 4)\n"
    "  --messages N    stored messages in each area (default 10)\n"
    "  --bytes N       about this many bytes in each message's text (default 1500)\n"
    "  --seed N        seed of the made-up texts (default 1)\n"
    "  --caller NAME   the caller's name (default \"Sample Caller\")\n"
    "  --privilege N   the caller's privilege; 10 and above is the sysop (default 10)\n"
    "  --task N        the line: 0 writes Lastuser.bbs, N writes LastusNN.bbs (default 0)\n"
    "  --no-config     write no Ruckpak.cfg\n"
    "  --help          show this text\n";

// A whole decimal number in [lowest, highest]; false for anything else.
bool ParseNumber(const char* text, long lowest, long highest, long& value) {
  // strtol turns an empty text into 0 with end at the terminator, which would pass the check below
  // as a real zero.
  if (!text || !*text) return false;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  // Trailing characters leave end short of the terminator, so "12x" fails. The output is written
  // on success alone; a refused text leaves the caller's value as it was.
  if (*end != '\0' || n < lowest || n > highest) return false;
  value = n;
  return true;
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "ruckpak-samplehost: %s\n", why.c_str());
  std::fprintf(stderr, "Try 'ruckpak-samplehost --help' for the options.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SampleHostOptions options;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--help" || key == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (key == "--no-config") {
      options.writeConfig = false;
      continue;
    }
    // The argument after "--" is taken as the directory even when it begins with a dash.
    if (key == "--") {
      if (i + 1 < argc) root = argv[++i];
      if (i + 1 < argc) return Refuse("only one directory can be given");
      break;
    }
    // A lone "-" is too short to be an option and falls through as a directory name.
    if (key.size() > 1 && key[0] == '-') {
      // The value is taken whatever its first character is, so "--privilege -5" works.
      const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
      long n = 0;
      bool known = true;
      bool good = value != nullptr;
      if (key == "--areas") {
        good = good && ParseNumber(value, 1, 999, n);
        // After a failed parse n is still 0 and is stored all the same; the refusal below returns
        // before the options are used.
        options.areas = static_cast<int>(n);
      } else if (key == "--messages") {
        // Message numbers go into 16-bit reply and lastread fields, hence the limit of 65535.
        good = good && ParseNumber(value, 0, 65535, n);
        options.messagesPerArea = static_cast<int>(n);
      } else if (key == "--bytes") {
        good = good && ParseNumber(value, 0, 1000000, n);
        options.bytesPerMessage = static_cast<size_t>(n);
      } else if (key == "--seed") {
        good = good && ParseNumber(value, 0, UINT32_MAX, n);
        options.seed = static_cast<uint32_t>(n);
      } else if (key == "--caller") {
        // The host's name field holds 35 characters and its terminator.
        good = good && *value != '\0' && std::strlen(value) <= 35;
        if (good) options.callerName = value;
      } else if (key == "--privilege") {
        good = good && ParseNumber(value, -32768, 32767, n);
        options.privilege = static_cast<int16_t>(n);
      } else if (key == "--task") {
        good = good && ParseNumber(value, 0, 999, n);
        options.taskNumber = static_cast<int>(n);
      } else {
        known = false;
      }
      // Tested before the value, so an unknown option at the end of the line is reported as
      // unknown, not as lacking a value.
      if (!known) return Refuse("unknown option " + key);
      if (!good)
        return Refuse("option " + key + " needs " +
                      (value ? "a fitting value, not '" + std::string(value) + "'" : "a value"));
      ++i;
      continue;
    }
    if (!root.empty()) return Refuse("only one directory can be given");
    root = key;
  }
  if (root.empty()) return Refuse("no directory given");
  std::error_code error;
  std::filesystem::create_directories(root, error);
  // is_directory runs only when create_directories set no error, so the first error's message is
  // kept for the report.
  if (error || !std::filesystem::is_directory(root, error)) {
    std::fprintf(stderr, "ruckpak-samplehost: cannot make the directory %s: %s\n", root.c_str(),
                 error ? error.message().c_str() : "a file of that name is in the way");
    return 1;
  }
  BuildSampleHost(root, options);
  std::printf("sample host written to %s\n", root.c_str());
  return 0;
}
