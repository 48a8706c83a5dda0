// One libFuzzer target: the entry named by RUCKPAK_FUZZ_TARGET.
#include <cstdlib>

#include "Entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!RunFuzzEntry(RUCKPAK_FUZZ_TARGET, data, size)) abort();
  return 0;
}
