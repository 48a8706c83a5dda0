// The outside programs that tests run: archivers, transfer programs, the
// callers' clients. `make test` makes the machine ready first, so a missing
// program is a failure that names it and its package, never a skip that
// hides what was not tested.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

// The full name of `program` on the PATH, or "" when it is not there.
inline std::string ProgramOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::string directory = rest.substr(start, end - start);
    std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The Debian package of a program the tests run (tools/prerequisites.sh
// holds the same list).
inline std::string PackageOf(const std::string& program) {
  static const std::pair<const char*, const char*> kPackages[] = {{"sz", "lrzsz"},
                                                                  {"rz", "lrzsz"},
                                                                  {"sb", "lrzsz"},
                                                                  {"sx", "lrzsz"},
                                                                  {"7z", "p7zip-full"},
                                                                  {"lha", "lhasa"},
                                                                  {"telnet", "inetutils-telnet"},
                                                                  {"mm", "multimail"},
                                                                  {"luit", "x11-utils"}};
  for (const auto& [name, package] : kPackages) {
    if (program == name) return package;
  }
  return program;
}

// Success when every program is on the PATH; otherwise a failure naming
// each missing one. Use as ASSERT_TRUE(Installed({"sz", "rz"})).
inline ::testing::AssertionResult Installed(std::initializer_list<std::string> programs) {
  std::string missing;
  for (const std::string& program : programs) {
    if (!ProgramOnPath(program).empty()) continue;
    missing += "\n  " + program + " is not installed (Debian package " + PackageOf(program) + ")";
  }
  if (missing.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "this test runs programs that are missing:" << missing
                                       << "\n  make test installs them (as root, or with INSTALL=yes)";
}
