/*
 * Defines the host globals and returns the configuration layer to its start state.
 */
#include "config/HostFiles.h"
#include "config/SiteConfig.h"

HostParameters gHostParameters;
size_t gHostRecordLength = 180;
bool gHostUserLoaded = false;

void ResetConfigState() {
  // ResetSiteConfig leaves fields such as maximumMessages untouched, so the whole struct is
  // replaced first.
  SetSiteConfig(SiteConfig{});
  ResetSiteConfig();
  gHostParameters = HostParameters{};
  SetHostUser(HostUserRecord{});
  gHostRecordLength = 180;
  gHostUserLoaded = false;
}
