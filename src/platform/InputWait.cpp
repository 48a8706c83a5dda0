// Waiting for the caller's keys with one poll over the line and the
// keyboard; a signal ends the wait early, as poll is never restarted.
#include "platform/InputWait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Line.h"

namespace {

constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

InputWait WaitForInput(bool watchLine, int timeoutMs) {
  int line = watchLine ? LineDescriptor() : -1;
  int keyboard = KeyboardDescriptor();
  int64_t end = ProcessClockMs() + (timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    pollfd fds[2];
    int n = 0;
    int lineAt = -1;
    int keyboardAt = -1;
    if (line >= 0) {
      lineAt = n;
      fds[n++] = {line, POLLIN | POLLRDHUP, 0};
    }
    if (keyboard >= 0) {
      keyboardAt = n;
      fds[n++] = {keyboard, POLLIN, 0};
    }
    int64_t left = end - ProcessClockMs();
    if (left < 0) left = 0;
    int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left));
    if (ready < 0) return errno == EINTR ? InputWait::Interrupted : InputWait::TimedOut;
    if (ready == 0) return InputWait::TimedOut;
    if (lineAt >= 0 && (fds[lineAt].revents & (kGoneEvents | POLLRDHUP))) return InputWait::LineHungUp;
    if (lineAt >= 0 && (fds[lineAt].revents & POLLIN)) return InputWait::Ready;
    if (keyboardAt >= 0) {
      short events = fds[keyboardAt].revents;
      // A keyboard gone (a closed terminal, the end of a pipe) would end
      // every wait at once: wait on without it. Keys it still held were read
      // before the wait.
      if (events & kGoneEvents) {
        keyboard = -1;
      } else if (events & POLLIN) {
        return InputWait::Ready;
      }
    }
  }
}
