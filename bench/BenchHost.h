// Hosts for the benchmarks, written by the sample-host builder in a temporary
// directory, and the run's globals set the way start-up sets them for one
// local caller. Also the small record of figures that the summary prints.
#pragma once

#include <string>
#include <vector>

#include "harness/TempDir.h"

// A message base: `areas` areas numbered from 1, area k holding messages 1 to
// high(k), the caller's lastread pointer 1 in every area (so message 1 stays
// old and messages 2 to high are new), `newMessages` new ones in all, spread
// evenly; each body about `bytes` long. Every area is selected.
struct BenchHost {
  TempDir dir;
  int areas = 0;
  int newMessages = 0;
  std::vector<std::string> areaDirectories;  // with trailing '/'
  std::vector<int> highMessage;              // per area
};

void BuildBenchHost(BenchHost& host, int areas, int newMessages, size_t bytes);
// A second AREA.DAT, index and parameter file that list only the first
// `areas` areas of the host; returns the parameter file's path.
std::string WriteHostView(const BenchHost& host, int areas);
// Globals of a local call on this host (or on a view of it): parameters
// read, AREA.DAT open, the text buffer allocated, every listed area
// selected, output to the local screen only, and no paging (the benchmarks
// measure output, not key waits).
// With `qwk` the caller takes a QWK packet (board id BENCH), written in the
// host's directory, which becomes the current directory.
void StartBenchCall(const BenchHost& host, const std::string& parameterFile = "", int areas = -1,
                    bool qwk = false);
// The message limit of the call, up to 65535 (a configuration line's value).
void SetBenchMessageLimit(int limit);
// The packer table of one line, Zip (zip -q -j), chosen by the caller.
void UseBenchZipPacker();
void EndBenchCall();

// One figure of the run, for the summary at the end.
struct Figure {
  std::string name;
  double value = 0;  // the ratio, or the measured quantity
  std::string unit;
  double goal = 0;  // 0: no goal, shown for comparison only
  bool goalIsUpperBound = true;
  std::string note;
  double goalLow = 0;  // above 0: the goal is the range goalLow to goal
};
void RecordFigure(const Figure& figure);
void PrintFigures();
