// The viewer's resources: command texts, status-bar prompts and tooltips, accelerators,
// the two main menus (128 without a document, 129 with one), toolbar 128 and the strings.
#pragma once

#include <vector>

#include "CommandIds.h"

constexpr int kSeparator = 0;
/// In a menu definition: the list of open windows (a separator, then one item per window).
constexpr int kWindowList = -1;

struct CommandText {
  int id;
  const char* menuText;  // null: the command has no menu item
  const char* prompt;    // status-bar prompt "\n" tooltip; null: none
  const char* keys;      // accelerators, ";"-separated in Qt's portable form; null: none
};

/// Every command of the main menus, toolbar and accelerator table.
const std::vector<CommandText>& Commands();
const CommandText* FindCommand(int id);

struct MenuDef {
  const char* title;
  std::vector<int> items;  // command ids, kSeparator for a separator
};

/// Menu 128 (no document open) and menu 129 (a document is open).
const std::vector<MenuDef>& MainMenu128();
const std::vector<MenuDef>& MainMenu129();
/// Toolbar 128: command ids, kSeparator for a separator.
const std::vector<int>& Toolbar128();

/// The commands that have no handler: always disabled. (Edit > Copy has one: it copies
/// the active view's measurement.)
bool HasNoHandler(int id);

/// The name filters of the Open dialog, in Qt's form "Name (*.a *.b)": every mesh format
/// first, then each format, then all files.
const std::vector<const char*>& OpenFileFilters();


// Strings.
extern const char* const kMainTitle;     // 128 "tavoViewer"
extern const char* const kAppTitle;      // 57344 "tavo"
extern const char* const kIdleMessage;   // 57345 "Ready"
extern const char* const kIndicatorCap;  // 59137 "CAP"
extern const char* const kIndicatorNum;  // 59138 "NUM"
extern const char* const kIndicatorScrl; // 59139 "SCRL"
extern const char* const kMruPrompt;     // 57616 ... "Open this document"
extern const char* const kDocName;       // "TavoViewer"
extern const char* const kRegistryKey;   // "Local AppWizard-Generated Applications"
constexpr int kMruSize = 4;
