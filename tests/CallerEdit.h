// Fields of this run's caller record set as a stored record would hold them,
// through the callers layer's own operation; and the caller's host record
// through the host-file reader's.
#pragma once

#include "callers/CallerFile.h"
#include "config/HostFiles.h"

template <typename Edit>
void EditCurrentCaller(Edit edit) {
  CallerConfigRecord record = CurrentCaller();
  edit(record);
  SetCurrentCaller(record, CallerIndex());
}

template <typename Edit>
void EditHostUser(Edit edit) {
  HostUserRecord record = HostUser();
  edit(record);
  SetHostUser(record);
}
