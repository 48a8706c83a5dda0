// The caller's menus: the welcome, the main menu, the configuration dialog
// and area maintenance. They sit above packing, sending and the sysop menu,
// which the main menu calls.
#pragma once

#include <cstdint>

#include "base/Run.h"
#include "capture/PendingArchive.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "prompts/Prompts.h"

struct AreaEntry;

void Welcome();
void MainMenu();
uint16_t TotalNewMessages();
void ShowSelectedAreas(bool onlyNew);

void ConfigurationDialog();
// The number of areas this caller may read, as the area table's load counted
// them: a change since the last call brings the configuration dialog.
void CheckAvailableAreas(uint16_t count);
void ShowConfiguration();
void ChooseAreas();
uint16_t ListAvailableAreas(bool excludeSelected);
void SelectArea(unsigned number);

void DeleteAreas();
void AddAreas();
void ChangeStartPointers();
void DeselectArea(unsigned number);
uint16_t AreaPosition(uint16_t number);
AreaEntry* FindAreaEntry(uint16_t number);
