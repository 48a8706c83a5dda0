// The welcome, the main menu and the paged list of the selected areas that
// the menus share.
#include <cstdlib>

#include "archive/Archive.h"
#include "base/Fatal.h"
#include "base/Log.h"
#include "base/Run.h"
#include "callers/CallerFile.h"
#include "capture/Capture.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "menus/Menus.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "rep/Reply.h"
#include "sysop/Sysop.h"

namespace {

// Greets the caller and runs the main menu until the caller quits, is gone or has been sent an
// archive. MainMenu has two loops: the outer one counts the new messages and draws heading and
// choices, the inner one prompts until a choice is accepted. Capture, packing and sending form one
// chain that ends the menu when it succeeds. The archive pending state ties the parts together: it
// decides the heading, whether [T] is offered and accepted, and whether something must be
// discarded on the way out.
constexpr size_t kAnswerLength = 80;
constexpr uint8_t kEscape = 0x1B;
constexpr int kAreasPerPage = 20;

// Decides both whether [U] is shown and whether it is accepted, so typing the letter unseen gains
// nothing.
bool IsSysop() { return HostUser().privilege >= kSysopPrivilege; }

void NewLineWhenRemote() {
  if (ThisRun().callMode == Remote) DoorPuts("\r\n");
}

void ShowMenuHeading(uint16_t total) {
  const uint16_t limit = static_cast<uint16_t>(Site().maximumMessages);
  // A pending archive changes the heading only while there are new messages. With a total of 0 the
  // last branch is shown, although [T] is still listed among the choices.
  if (total > 0 && ArchivePending()) {
    // The smaller of limit and total: a limit of 200 gives 200 for 350 new messages and 120 for
    // 120.
    const unsigned shown = limit < total ? limit : total;
    DoorPuts(Format("\r\nYou have %u messages in %s. Select [T]ransmit to download\r\n", shown,
                    ArchiveName().c_str()));
    DoorPuts("or select [R]eset,[A]dd or [D]elete to scan more messages/areas\r\n");
    DoorPuts("\r\nSelect a choice\r\n");
  } else if (total > 0) {
    DoorPuts(Format("\r\n\r\nYou have %u new messages in areas:\r\n", static_cast<unsigned>(total)));
    ShowSelectedAreas(true);
    if (limit < total) {
      DoorPuts(Format("\r\nSorry, but only %u new messages can be packed up during this run.\r\n",
                      static_cast<unsigned>(limit)));
      DoorPuts(
          Format("Ruckpak will pack up the first %u messages it finds.\r\n", static_cast<unsigned>(limit)));
    }
    DoorPuts("\r\nPress ENTER to capture new messages, or select a choice\r\n");
  } else {
    DoorPuts("\r\n Sorry, but you have NO new messages to capture\r\n");
    DoorPuts(" in the current message areas you have selected.\r\n");
    DoorPuts("\r\nSelect a choice\r\n");
  }
}

void ShowMenuChoices() {
  DoorPuts("-------------------------------------------------------\r\n");
  DoorPuts("[C]hange configuration   [L]ist configuration\r\n");
  DoorPuts("[A]dd message areas      [D]elete message areas\r\n");
  DoorPuts("[R]eset message pointers [S]can for new messages\r\n");
  DoorPuts("[Q]uit back to Maximus   [?] Help on these choices\r\n");
  // The conditions for [P], [T] and [U] are tested again in MainMenu when the letter is typed; a
  // change to one must be made in both places, and in the help text.
  if (!Site().qwkId.empty())
    DoorPuts(WantsBlueWavePacket() ? "[P]ost replies (upload a NEW packet)\r\n"
                                   : "[P]ost replies (upload a REP packet)\r\n");
  if (ArchivePending()) DoorPuts("[T]ransmit archive\r\n");
  if (IsSysop()) DoorPuts("[U]ser stats (Sysop function)\r\n");
  DoorPuts("\r\n");
}

// '?' or "help": the sysop's text when one is configured and can be shown,
// otherwise what each choice on offer does.
void ShowMenuHelp() {
  if (ShowTextFile(Site().menuHelpFileName) >= 0) return;
  DoorPuts("\r\nWhat each choice does\r\n");
  DoorPuts("-------------------------------------------------------\r\n");
  DoorPuts("ENTER, [S]  capture the messages new in your areas since your last\r\n");
  DoorPuts("            download, pack them and send them to you\r\n");
  DoorPuts("[C]  choose your message areas, packer and protocol again\r\n");
  DoorPuts("[L]  list your message areas, packer and protocol\r\n");
  DoorPuts("[A]  add message areas to yours\r\n");
  DoorPuts("[D]  delete message areas from yours\r\n");
  DoorPuts("[R]  move where the next capture of an area starts\r\n");
  DoorPuts("[Q]  leave Ruckpak and go back to the BBS\r\n");
  if (!Site().qwkId.empty()) {
    DoorPuts(Format("[P]  upload the replies your offline reader wrote (%s.%s)\r\n", Site().qwkId.c_str(),
                    WantsBlueWavePacket() ? "NEW" : "REP"));
  }
  if (ArchivePending()) DoorPuts("[T]  send the archive already packed for you\r\n");
  if (IsSysop()) DoorPuts("[U]  the sysop menu: Ruckpak's records of every user\r\n");
  DoorPuts("\r\n");
}

// The whole word has to match, in upper or lower case. A lone "h" is not help and falls to the
// default case of the menu.
bool AsksForHelp(const std::string& word) { return word == "?" || EqualsNoCase(word, "help"); }

}  // namespace

void Welcome() {
  DoorPuts("Ruckpak - a MAXIMUS mail/message archiver utility by Quorvane\r\n");
  DoorPuts(Format("\t *** Version %.2f (beta) ***\r\n", kProgramVersion));
  const std::string firstName = FirstWord(HostUser().name, " ");
  if (CurrentCaller().downloadCount != 0) {
    DoorPuts(Format("\r\nWelcome back to Ruckpak, %s.\r\n", firstName.c_str()));
    DoorPuts(Format("You have had %d previous successful downloads. Good luck!\r\n",
                    static_cast<int>(CurrentCaller().downloadCount)));
  } else {
    DoorPuts(Format("\r\nWelcome to Ruckpak, %s.\r\n", firstName.c_str()));
  }
}

void MainMenu() {
  // Must come before the first heading, which already asks whether an archive is pending.
  SetArchivePending(false);
  bool running = true;
  while (running) {
    // Counted again for every drawing, since adding, deleting or moving a start pointer changes
    // it. Within the inner loop it stays valid, because those choices leave that loop.
    const uint16_t total = TotalNewMessages();
    ShowMenuHeading(total);
    ShowMenuChoices();
    bool done = false;
    while (!done) {
      // A caller who has gone reads empty answers, which would mean [S] for
      // ever: the menu ends here as after [Q].
      if (Door().CallerGone) {
        running = false;
        break;
      }
      PromptTimeLeft();
      DoorPuts("Choice --> ");
      std::string line;
      DoorGetLine(line, kAnswerLength);
      // Tested again after the read, as the caller may go while the answer is awaited; the empty
      // line would otherwise start a capture.
      if (Door().CallerGone) {
        running = false;
        break;
      }
      const std::string word = FirstWord(line, " \t\r\n");
      if (AsksForHelp(word)) {
        ShowMenuHelp();
        done = false;
        continue;
      }
      // Only the first letter counts, so "quit" works like "q". ENTER alone means [S].
      const char choice = word.empty() ? 'S' : ToUpperAscii(word[0]);
      // Taken as accepted unless a case below sets it back to false, which repeats the prompt
      // without drawing the menu again.
      done = true;
      switch (choice) {
        case 'S':
          if (total > 0) {
            // Each step runs only if the one before it succeeded, and nothing is packed when no
            // message was captured. If a step fails the menu is drawn again, with done still true
            // and running unchanged.
            if (CaptureRun() == 1 && CapturedCount() > 0 && PackArchive() == 1 && SendArchive() == 1) {
              // Without this, the code after the loop would log a delivered archive as aborted and
              // discard it.
              SetArchivePending(false);
              running = false;
            }
          } else {
            NewLineWhenRemote();
            done = false;
          }
          break;
        case 'C':
          ConfigurationDialog();
          break;
        case 'L':
          ShowConfiguration();
          break;
        case 'A':
          AddAreas();
          break;
        case 'D':
          DeleteAreas();
          break;
        case 'R':
          ChangeStartPointers();
          break;
        case 'T':
          if (ArchivePending()) {
            // A send that fails keeps the menu running and draws it again.
            if (SendArchive() == 1) {
              SetArchivePending(false);
              running = false;
            }
          } else {
            done = false;
          }
          break;
        case 'Q':
          running = false;
          break;
        case 'P':
          // With no qwkId configured, [P] is treated like an unknown letter.
          if (!Site().qwkId.empty()) {
            PostReplies();
          } else {
            done = false;
            NewLineWhenRemote();
          }
          break;
        case 'U':
          if (IsSysop()) {
            SysopMenu();
          } else {
            done = false;
          }
          break;
        default:
          done = false;
          NewLineWhenRemote();
          break;
      }
    }
  }
  // Reached with an archive still pending when the caller quits or is gone; both successful sends
  // have cleared the state before.
  if (ArchivePending()) {
    if (Logging().enabled) LogLine("User aborted message pack", '~');
    DiscardArchive();
  }
}

// An empty table gives 0, which selects the heading without new messages and makes [S] only repeat
// the prompt.
uint16_t TotalNewMessages() {
  uint16_t total = 0;
  for (const AreaEntry& entry : AreaTable()) total = static_cast<uint16_t>(total + entry.newCount);
  return total;
}

void ShowSelectedAreas(bool onlyNew) {
  size_t row = 0;
  bool go = true;
  while (go && row < AreaTable().size()) {
    // Rows passed over by onlyNew also count towards the page, so a page may show fewer than 20
    // lines. Since row runs on across pages, 45 areas are taken as 20, 20 and 5.
    for (int onPage = 0; onPage < kAreasPerPage && row < AreaTable().size(); ++onPage, ++row) {
      const AreaEntry& entry = AreaTable()[row];
      if (onlyNew && entry.newCount == 0) continue;
      AreaRecord record;
      // A record that cannot be read shows without its description.
      if (!ReadAreaRecordAt(entry.recordOffset, record)) record.description.clear();
      // Two spaces, a three-digit number in brackets, a space and 24 characters of description
      // make exactly 32, which lines up the counts.
      std::string line = PadRight(
          Format("  [%03d] %s", static_cast<int>(entry.number), CutTo(record.description, 24).c_str()), 32);
      line += Format(" (%u new messages)\r\n", static_cast<unsigned>(entry.newCount));
      DoorPuts(line);
    }
    // Asks only when rows remain, so a table of exactly 20 areas ends without a key press.
    if (row < AreaTable().size()) {
      DoorPuts("\r\nPress ESC to abort or any other key to continue");
      const uint8_t key = DoorWaitKey();
      DoorPuts("\r\n");
      // A caller who is gone stops the list as ESC does, rather than having the remaining pages
      // sent.
      if (key == kEscape || Door().CallerGone) go = false;
    }
  }
}
