// ruckpak-samplehost DIR [--areas N] [--messages N] [--bytes N] [--seed N]
//                        [--caller NAME] [--privilege N] [--task N]
// Builds a sample host under DIR for the demo, tests and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "samplehost/SampleHost.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s DIR [--areas N] [--messages N] [--bytes N] [--seed N] "
                 "[--caller NAME] [--privilege N] [--task N]\n",
                 argv[0]);
    return 2;
  }
  SampleHostOptions options;
  std::string root = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--areas")
      options.areas = std::atoi(value);
    else if (key == "--messages")
      options.messagesPerArea = std::atoi(value);
    else if (key == "--bytes")
      options.bytesPerMessage = static_cast<size_t>(std::atol(value));
    else if (key == "--seed")
      options.seed = static_cast<uint32_t>(std::atol(value));
    else if (key == "--caller")
      options.callerName = value;
    else if (key == "--privilege")
      options.privilege = static_cast<int16_t>(std::atoi(value));
    else if (key == "--task")
      options.taskNumber = std::atoi(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  BuildSampleHost(root, options);
  std::printf("sample host written to %s\n", root.c_str());
  return 0;
}
