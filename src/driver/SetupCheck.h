// ruckpak --check: reads the site configuration and the host's files the way
// a call does, finds every packer and transfer program, looks at the command
// templates, and says what to fix, one line per finding. It writes nothing,
// starts no program and needs no line.
#pragma once

#include <string>
#include <vector>

enum class FindingKind { Ok, Warning, Error };

struct SetupFinding {
  FindingKind kind = FindingKind::Ok;
  std::string text;
};

struct SetupReport {
  std::vector<SetupFinding> findings;
  int errors = 0;
  int warnings = 0;
};

// The checks, with the run options and switches of the command line already
// read. The working directory is the start directory again afterwards.
void CheckSetUp(SetupReport& report);
// One line per finding, then the summary.
std::string FormatSetupReport(const SetupReport& report);
// 0 when a call could run (no error), 1 otherwise.
int SetupCheckStatus(const SetupReport& report);

// What is wrong with one command template, in the sysop's terms (empty when
// nothing is). Packing: "_OPTIONS_%a_%f"; listing: "_OPTIONS_%a"; transfer:
// %a, %b, %p and the redirections of the caller's line.
std::vector<SetupFinding> CheckPackTemplate(const std::string& arguments);
std::vector<SetupFinding> CheckListTemplate(const std::string& listArguments);
std::vector<SetupFinding> CheckTransferTemplate(const std::string& arguments);

// The whole of ruckpak --check: the report on standard output and the exit
// status.
int RunSetupCheck();
