// Task activity markers: an empty file "RkpkAct.%03d" per running task.
#pragma once

#include <string>

std::string ActivityMarkerName(int taskNumber);
void CreateActivityMarker();
bool OtherTaskActive();
bool RemoveActivityMarker();  // true when this task's marker was removed
