// The welcome, the main menu, the configuration dialog and area maintenance.
#pragma once

#include <cstdint>

// Declares the caller's menus and configuration prompts, whose answers go into the current
// caller's record.
struct PackerEntry;
struct ProtocolEntry;

void Welcome();
void MainMenu();
uint16_t TotalNewMessages();
void ShowSelectedAreas(bool onlyNew);
int16_t MinutesUsed();
void PromptTimeLeft();
const ProtocolEntry* ProtocolEntryFor();
const PackerEntry* PackerEntryFor();
uint32_t TransferBytesPerMinute();
void DiscardArchive();

void ConfigurationDialog();
void ShowConfiguration();
void ChooseAreas();
// Returns the areas listed before the caller stops paging, not the total.
uint16_t ListAvailableAreas(bool excludeSelected);
void ChooseProtocol(bool offerAlwaysAsk);
// Without the offer an answer of 0 is refused; a changed packer discards a pending archive.
void ChoosePacker(bool offerAlwaysAsk);
void ListProtocols();
void ListPackers();
void SelectArea(unsigned number);

void DeleteAreas();
void AddAreas();
void ChangeStartPointers();
void DeselectArea(unsigned number);
// ListAvailableAreas takes a nonzero position as already selected.
uint16_t AreaPosition(uint16_t number);
struct AreaEntry;
AreaEntry* FindAreaEntry(uint16_t number);
