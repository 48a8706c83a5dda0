// A program run on a pseudo-terminal of its own, not waited for, with the
// bytes between that terminal and another descriptor carried step by step.
// What the bytes mean is for the caller of these operations.
#pragma once

#include <cstdint>
#include <string>

struct RelaySession {
  int master = -1;            // our side of the program's pseudo-terminal
  int pid = -1;               // the program's process (and process group)
  bool programEnded = false;  // reaped
  bool terminalDone = false;  // every holder of the program's side closed it, or given up on
  int exitStatus = 0;         // exit status, or 128 + signal
  int64_t endedAtMs = 0;      // process clock at the reaping
  int errorOutput = -1;       // our end of the program's standard-error pipe, when gathered
};

// What one step moved. The strings are filled, never cleared, by RelayStep.
struct RelayTraffic {
  std::string fromProgram;    // read from the pseudo-terminal
  std::string fromPeer;       // read from the peer descriptor
  bool peerClosed = false;    // end of stream, an error, or a hang-up on the peer
  bool peerProgress = false;  // the peer took some of what was queued for it
  std::string errors;         // what the program wrote on its standard error, when gathered
};

// Starts `shell -c commandText` in a session of its own on a new
// pseudo-terminal in raw mode. In the child the terminal takes the place of
// descriptor coveredFd, and of standard input, output or error where they
// are the same open file as coveredFd, so the child never holds that file.
// With gatherErrors its standard error (unless that is the covered file) is
// a pipe whose text RelayStep gathers and passes on to ours.
// Returns 0 or the errno of the failed start.
int RelayStart(RelaySession& session, const std::string& shell, const std::string& commandText, int coveredFd,
               bool gatherErrors = false);

// Writes what it can of toPeer and toProgram (the written part is removed),
// waits at most waitMs for something to move, reads what has arrived (while
// the queue towards the other side is short), and reaps the program when it
// has ended. peerFd stays in the mode it is in.
void RelayStep(RelaySession& session, int peerFd, int waitMs, std::string& toPeer, std::string& toProgram,
               RelayTraffic& traffic);

// Ends the program's process group: SIGTERM, and SIGKILL when it has not
// ended within graceMs. The program is reaped.
void RelayStop(RelaySession& session, int graceMs);

// Closes our side of the terminal, after the rest of the gathered standard
// error has been read into `errors`; the program must have been reaped.
void RelayClose(RelaySession& session, std::string* errors = nullptr);
