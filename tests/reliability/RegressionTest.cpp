// Replays every input kept under tests/reliability/regressions/<target>/
// (inputs that once crashed a reader, or made it hang) and the committed seed
// corpora through the same entries as the fuzz targets. An entry aborts on a
// fault; a reader that ends the run ends it back into its entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Entries.h"
#include "harness/TempDir.h"

namespace {

struct Input {
  std::string target;
  std::string path;
};

std::vector<Input> Inputs(const std::string& root) {
  std::vector<Input> inputs;
  std::error_code ec;
  for (size_t t = 0; t < kFuzzTargetCount; ++t) {
    std::string directory = root + "/" + kFuzzTargets[t];
    if (!std::filesystem::is_directory(directory, ec)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (entry.is_regular_file()) inputs.push_back({kFuzzTargets[t], entry.path().string()});
    }
  }
  return inputs;
}

void Replay(const std::vector<Input>& inputs) {
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.path);
    std::string bytes = ReadWholeFile(input.path);
    // The entries write into their own working directory: come back after.
    std::string here = std::filesystem::current_path().string();
    EXPECT_TRUE(RunFuzzEntry(input.target, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    std::filesystem::current_path(here);
  }
}

TEST(FuzzRegressions, KeptInputsAndSeedsRunClean) {
  std::vector<Input> inputs = Inputs(RUCKPAK_SOURCE_DIR "/fuzz/corpus");
  // Every target has its seeds.
  std::vector<std::string> targets;
  for (const Input& input : inputs) targets.push_back(input.target);
  for (size_t t = 0; t < kFuzzTargetCount; ++t) {
    EXPECT_NE(std::find(targets.begin(), targets.end(), kFuzzTargets[t]), targets.end()) << kFuzzTargets[t];
  }
  Replay(inputs);
  Replay(Inputs(RUCKPAK_SOURCE_DIR "/tests/reliability/regressions"));
}

}  // namespace
