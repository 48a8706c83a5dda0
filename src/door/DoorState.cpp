/*
 * Holds the shared door record and its full reset.
 */
#include "door/Door.h"
#include "door/Telnet.h"

DoorState gDoor;

const DoorState& Door() { return gDoor; }

void ResetDoorState() {
  // Also clears timeLimitMs and telnet, which DoorReset keeps.
  gDoor = DoorState{};
  ResetPort();
  TelnetReset();
}
