// The carrier watch: the call ends, through CallerGone, when the carrier
// stays low for 501 readings in a row or the line was hung up by a signal.
#include "door/Door.h"
#include "platform/Clock.h"
#include "platform/Console.h"

namespace {

// One reading and up to this many more, back to back: the whole debounce.
constexpr int kExtraReadings = 500;

bool CarrierStaysLow() {
  if (PortCarrier()) return false;
  for (int i = 0; i < kExtraReadings; ++i) {
    if (PortCarrier()) return false;
  }
  return true;
}

}  // namespace

bool DoorLineLost() {
  if (HangupSignalled()) return true;
  return gDoor.carrierWatch && CarrierStaysLow();
}

void DoorCheckCarrier() {
  if (gDoor.CallerGone) return;
  // SIGHUP or SIGTERM: the host says the line is gone.
  if (HangupSignalled()) {
    gDoor.CallerGone = true;
    return;
  }
  // What was written before the check reaches the caller before the carrier
  // is read; a stalled write may itself find the caller gone.
  PortFlushPending();
  if (gDoor.CallerGone || !gDoor.carrierWatch) return;
  // Output just taken by a pseudo-terminal is a high reading already.
  if (PortFlushShowedCarrier()) return;
  if (CarrierStaysLow()) gDoor.CallerGone = true;
}

void PortDrainInput(int64_t quietMs, int64_t mostMs) {
  const int64_t until = ProcessClockMs() + mostMs;
  int64_t quietSince = ProcessClockMs();
  while (ProcessClockMs() < until && ProcessClockMs() - quietSince < quietMs) {
    DoorCheckCarrier();
    if (gDoor.CallerGone) return;
    if (PortInputCount() > 0) {
      while (PortInputCount() > 0) PortReadByte();
      quietSince = ProcessClockMs();
    } else {
      SleepMs(20);
    }
  }
  PortDiscardInput();
}
