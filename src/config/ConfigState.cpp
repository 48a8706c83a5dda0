/*
 * Defines the configuration state shared across the program and restores its starting values.
 */
#include "config/HostFiles.h"
#include "config/SiteConfig.h"

SiteConfig gSiteConfig;
HostParameters gHostParameters;
HostUserRecord gHostUser;
size_t gHostRecordLength = 180;
bool gHostUserLoaded = false;

void ResetConfigState() {
  gSiteConfig = SiteConfig{};
  ResetSiteConfig();
  gHostParameters = HostParameters{};
  gHostUser = HostUserRecord{};
  gHostRecordLength = 180;
  // While this is false, AdjustLastUserFile writes nothing to the host's file.
  gHostUserLoaded = false;
}
