// A program run on a socket pair of its own, not waited for, with the bytes
// between that pair and another descriptor carried step by step. What the
// bytes mean is for the caller of these operations.
#pragma once

#include <cstdint>
#include <string>

struct RelaySession {
  int master = -1;            // our end of the program's socket pair
  int pid = -1;               // the program's process (and process group)
  bool programEnded = false;  // reaped
  bool terminalDone = false;  // every holder of the program's side closed it, or given up on
  int exitStatus = 0;         // exit status, or 128 + signal
  int64_t endedAtMs = 0;      // process clock at the reaping
  int errorOutput = -1;       // our end of the program's standard-error pipe, when gathered
  int endDescriptor = -1;     // readable once the program has ended (a pidfd), or -1
};

// What one step moved. The strings are filled, never cleared, by RelayStep.
struct RelayTraffic {
  std::string fromProgram;    // read from the program's end
  std::string fromPeer;       // read from the peer descriptor
  bool peerClosed = false;    // end of stream, an error, or a hang-up on the peer
  bool peerProgress = false;  // the peer took some of what was queued for it
  std::string errors;         // what the program wrote on its standard error, when gathered
};

// Starts `shell -c commandText` in a session of its own on a new socket
// pair. In the child its end stands at ChildLineDescriptor(coveredFd) and in
// the place of standard input, output or error where they are the same open
// file as coveredFd; the child never holds that file. Standard input is the
// null device otherwise. With gatherErrors its standard error (unless that
// is the covered file) is a pipe whose text RelayStep gathers (the last
// 64 KB or so) and passes on to ours. With privateFiles the program makes
// its files with mode 0600 (umask 077).
// Returns 0 or the errno of the failed start.
int RelayStart(RelaySession& session, const std::string& shell, const std::string& commandText, int coveredFd,
               bool gatherErrors = false, bool privateFiles = false);

// Writes what it can of toPeer and toProgram (the written part is removed),
// waits at most waitMs for something to move (the program's end wakes it),
// reads what has arrived (while the queue towards the other side is short),
// and reaps the program when it has ended, killing what it left in its
// session. peerFd stays in the mode it is in.
void RelayStep(RelaySession& session, int peerFd, int waitMs, std::string& toPeer, std::string& toProgram,
               RelayTraffic& traffic);

// Ends the program's process group: SIGTERM, and SIGKILL when it has not
// ended within graceMs. The program is reaped.
void RelayStop(RelaySession& session, int graceMs);

// Closes our end of the pair, after the rest of the gathered standard
// error has been read into `errors`; the program must have been reaped.
void RelayClose(RelaySession& session, std::string* errors = nullptr);
