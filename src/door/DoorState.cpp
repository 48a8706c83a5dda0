#include "door/Door.h"
#include "door/Telnet.h"

DoorState gDoor;

void ResetDoorState() {
  gDoor = DoorState{};
  ResetPort();
  TelnetReset();
}
