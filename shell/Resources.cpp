/*
 * Holds the fixed tables from which menus, toolbar, accelerators and the Open dialog get their
 * entries. Menus and toolbar list only command ids; the text, prompt and keys of an id come from
 * the command table through FindCommand, so a text is written once. Each table is a static local
 * built on the first call and returned by const reference, so references and pointers into it stay
 * valid while the program runs.
 */
#include "Resources.h"

#include <algorithm>

// The extern declarations in the header give these constants external linkage; without that
// include a const at namespace scope would be private to this file and other users would not link.
const char* const kMainTitle = "tavoViewer";
const char* const kAppTitle = "tavo";
const char* const kIdleMessage = "Ready";
const char* const kIndicatorCap = "CAP";
const char* const kIndicatorNum = "NUM";
const char* const kIndicatorScrl = "SCRL";
const char* const kMruPrompt = "Open this document";
const char* const kDocName = "TavoViewer";
const char* const kRegistryKey = "Local AppWizard-Generated Applications";

// Rows follow the field order of CommandText: id, menu text, prompt, keys. The key after the tab
// in a menu text is only shown, while the last column defines the accelerator, so the two must be
// changed together. A command may have more accelerators than its menu shows: Undo shows Ctrl+Z
// and also takes Alt+Backspace.
const std::vector<CommandText>& Commands() {
  static const std::vector<CommandText> kCommands = {
      {ID_FILE_NEW, "&New\tCtrl+N", "Create a new document\nNew", "Ctrl+N"},
      {ID_FILE_OPEN, "&Open...\tCtrl+O", "Open an existing document\nOpen", "Ctrl+O"},
      {ID_FILE_CLOSE, "&Close", "Close the active document\nClose", nullptr},
      {ID_FILE_SAVE, "&Save\tCtrl+S", "Save the active document\nSave", "Ctrl+S"},
      {ID_FILE_SAVE_AS, "Save &As...", "Save the active document with a new name\nSave As", nullptr},
      {ID_FILE_SAVE_SNAPSHOT, "Save Snaps&hot...", "Save a picture of the active view at any size\nSave Snapshot",
       nullptr},
      {ID_LOAD_CUTS, "Load Cuts...", nullptr, nullptr},
      {ID_CLEAR_CUTS, "Clear Cuts", nullptr, nullptr},
      {ID_FILE_MRU_FILE1, "Recent File", kMruPrompt, nullptr},
      {ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents\nExit", nullptr},
      {ID_EDIT_UNDO, "&Undo\tCtrl+Z", "Undo the last action\nUndo", "Ctrl+Z;Alt+Backspace"},
      {ID_EDIT_CUT, "Cu&t\tCtrl+X", "Cut the selection and put it on the Clipboard\nCut", "Ctrl+X;Shift+Del"},
      {ID_EDIT_COPY, "&Copy\tCtrl+C", "Copy the selection and put it on the Clipboard\nCopy", "Ctrl+C;Ctrl+Ins"},
      {ID_EDIT_PASTE, "&Paste\tCtrl+V", "Insert Clipboard contents\nPaste", "Ctrl+V;Shift+Ins"},
      {ID_FILE_PRINT, nullptr, nullptr, nullptr},
      {ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar\nToggle ToolBar", nullptr},
      {ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar\nToggle StatusBar", nullptr},
      {ID_SHOW_FACE_TYPE, "Show Face Type", nullptr, nullptr},
      {ID_SHOW_GLOBAL_VIS, "Show Global Vis.", nullptr, nullptr},
      {ID_SHOW_COORD_FRAME, "Show Coord Frame", nullptr, nullptr},
      {ID_SHOW_TEXT_INFO, "Show Text Info", nullptr, nullptr},
      {ID_SHOW_CUTS, "Show Cuts", nullptr, nullptr},
      {ID_WINDOW_NEW, "&New Window", "Open another window for the active document\nNew Window", nullptr},
      {ID_WINDOW_CASCADE, "&Cascade", "Arrange windows so they overlap\nCascade Windows", nullptr},
      {ID_WINDOW_TILE_HORZ, "&Tile", "Arrange windows as non-overlapping tiles\nTile Windows", nullptr},
      {ID_WINDOW_ARRANGE, "&Arrange Icons", "Arrange icons at the bottom of the window\nArrange Icons", nullptr},
      {ID_APP_ABOUT, "&About tavo...", "Display program information, version number and copyright\nAbout", nullptr},
      {ID_HELP_KEYS, "&Keys and Mouse", "List every key and mouse gesture of the viewer\nKeys and Mouse", nullptr},
      {ID_NEXT_PANE, nullptr, "Switch to the next window pane\nNext Pane", "F6"},
      {ID_PREV_PANE, nullptr, "Switch back to the previous window pane\nPrevious Pane", "Shift+F6"},
  };
  return kCommands;
}

// Linear search by id; null when no row has it. kSeparator and kWindowList have no rows, so code
// walking a menu or toolbar has to handle them before the lookup.
const CommandText* FindCommand(int id) {
  const auto& all = Commands();
  const auto it = std::find_if(all.begin(), all.end(), [id](const CommandText& c) { return c.id == id; });
  return it == all.end() ? nullptr : &*it;
}

const std::vector<MenuDef>& MainMenu128() {
  static const std::vector<MenuDef> kMenu = {
      {"&File", {ID_FILE_NEW, ID_FILE_OPEN, kSeparator, ID_FILE_MRU_FILE1, kSeparator, ID_APP_EXIT}},
      {"&View", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}},
      {"&Help", {ID_HELP_KEYS, kSeparator, ID_APP_ABOUT}},
  };
  return kMenu;
}

// No separator is listed before kWindowList, because that marker stands for a separator and the
// window items together.
const std::vector<MenuDef>& MainMenu129() {
  static const std::vector<MenuDef> kMenu = {
      {"&File",
       {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_SAVE_SNAPSHOT, kSeparator,
        ID_LOAD_CUTS, ID_CLEAR_CUTS, kSeparator, ID_FILE_MRU_FILE1, kSeparator, ID_APP_EXIT}},
      {"&Edit", {ID_EDIT_UNDO, kSeparator, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}},
      {"&View",
       {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, kSeparator, ID_SHOW_FACE_TYPE, ID_SHOW_GLOBAL_VIS, ID_SHOW_COORD_FRAME,
        ID_SHOW_TEXT_INFO, ID_SHOW_CUTS}},
      {"&Window", {ID_WINDOW_NEW, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_ARRANGE, kWindowList}},
      {"&Help", {ID_HELP_KEYS, kSeparator, ID_APP_ABOUT}},
  };
  return kMenu;
}

// Cut, Paste and Print have buttons here although HasNoHandler is true for them. The row of Print
// has neither menu text nor prompt, so a lookup gives its button no words.
const std::vector<int>& Toolbar128() {
  static const std::vector<int> kButtons = {ID_FILE_NEW, ID_FILE_OPEN,  ID_FILE_SAVE, kSeparator, ID_EDIT_CUT, ID_EDIT_COPY,
                                            ID_EDIT_PASTE, kSeparator, ID_FILE_PRINT, kSeparator, ID_APP_ABOUT};
  return kButtons;
}

// Any id not listed counts as handled, unknown ones too, so a new command without a handler must
// be added here.
bool HasNoHandler(int id) {
  switch (id) {
    case ID_EDIT_UNDO:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
    case ID_FILE_PRINT:
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
      return true;
    default:
      return false;
  }
}

// A new format needs two edits: its own entry and its pattern in the combined first entry. The
// order matters, as Qt's file dialog starts with the first filter unless another is selected.
const std::vector<const char*>& OpenFileFilters() {
  static const std::vector<const char*> kFilters = {
      "Meshes (*.m *.obj *.off *.ply *.smf *.dat *.wrl *.tmp *.gts *.nff *.bm! *.stl)",
      "M files (*.m)",
      "OBJ files (*.obj)",
      "OFF files (*.off)",
      "PLY files (*.ply)",
      "SMF files (*.smf *.dat)",
      "VRML files (*.wrl)",
      "TMP files (*.tmp)",
      "GTS files (*.gts)",
      "NFF files (*.nff)",
      "BM! files (*.bm!)",
      "STL files (*.stl)",
      "All Files (*)",
  };
  return kFilters;
}
