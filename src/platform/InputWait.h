// Waiting for the caller's keys: the line and the local keyboard together,
// so that a key from either ends the wait at once.
#pragma once

enum class InputWait {
  Ready,        // something waits to be read
  LineHungUp,   // the line reports a hang-up or an error
  TimedOut,     // nothing within the time
  Interrupted,  // a signal arrived (SIGHUP, SIGTERM)
};

// Waits at most timeoutMs for the keyboard and, with watchLine, the caller's
// line. A keyboard that has hung up is left out of the wait.
InputWait WaitForInput(bool watchLine, int timeoutMs);
