// Fields of this run's records set through their owners' operations: the
// caller's record as a stored record would hold it (the callers layer's),
// the caller's host record (the host-file reader's), the site configuration
// (the configuration reader's) and the run's options (the base layer's).
#pragma once

#include "base/Run.h"
#include "callers/CallerFile.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"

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

template <typename Edit>
void EditSiteConfig(Edit edit) {
  SiteConfig config = Site();
  edit(config);
  SetSiteConfig(config);
}

template <typename Edit>
void EditRunOptions(Edit edit) {
  RunOptions options = ThisRun();
  edit(options);
  SetRunOptions(options);
}
