#include "door/Door.h"

DoorState gDoor;
