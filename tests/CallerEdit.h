// Fields of this run's caller record set as a stored record would hold them,
// through the callers layer's own operation.
#pragma once

#include "CallerEdit.h"
#include "callers/CallerFile.h"

template <typename Edit>
void EditCurrentCaller(Edit edit) {
  CallerConfigRecord record = CurrentCaller();
  edit(record);
  SetCurrentCaller(record, CallerIndex());
}
