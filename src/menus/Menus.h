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
// Code page 437 or UTF-8 on the line, as the site's Utf8 keyword says; when
// callers choose, the caller is asked once (and again in the configuration
// dialog, with `again`), and the answer is kept in the caller record.
void ChooseCharset(bool again);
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
const AreaEntry* FindAreaEntry(uint16_t number);
