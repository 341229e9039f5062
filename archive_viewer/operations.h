// What the entry list's keys lead to: the confirmation and choice box,
// extracting, deleting, viewing a member and opening an inner archive.
#pragma once

#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"
#include "console/boxes.h"

// Asks whether F2 (extract) or F8 (delete) is to go ahead, for the tagged
// entries or else the highlighted one, which is then tagged. False when the
// answer is not Yes or there is nothing to do.
bool confirmOperation(AkyState& state, KeyCode which);

// The choices of state.choiceTable (up to the first empty one) in a box
// under prompt. answer holds the hot letter of the choice first
// highlighted, and afterwards the key that ended the box: the hot letter of
// the choice taken, or Esc or F10. The table is emptied afterwards. A
// prompt naming a member by its UTF-8 name is read as UTF-8 (promptText).
void choiceBox(AkyState& state, std::string_view prompt, char& answer,
               TitleText promptText = TitleText::codePage);

// A name with one of the archive extensions anywhere in it.
bool isArchiveName(std::string_view text);

// The file name under which an archiver extracts a member into a folder:
// the last component of its stored name ("/" and "\" both separate).
std::string copyNameOf(std::string_view member);

// Enter or F3 on context.selectedMember: opens an inner archive at level
// one, else views the member.
void openOrView(AkyState& state);
void viewMember(AkyState& state);
void openInnerArchive(AkyState& state);
void extractTaggedEntries(AkyState& state);
void deleteTaggedEntries(AkyState& state);
