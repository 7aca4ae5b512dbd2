// Identifiers of the program's resources and commands.
#pragma once

#include "platform/win_types.h"

constexpr WORD IDI_NIMBREL = 101;        // icon group
constexpr WORD IDR_MAIN_MENU = 102;      // menu and menu-bar data
constexpr WORD IDR_ACCELERATORS = 3;     // accelerator table

constexpr WORD IDS_FILE = 40006;         // "File"
constexpr WORD IDS_OPTIONS = 40013;      // "Options"

constexpr WORD IDM_MENU_FILE = 40004;    // menu-bar button "File"
constexpr WORD IDM_MENU_OPTIONS = 40011; // menu-bar button "Options"
constexpr WORD IDM_FILE_EXIT = 40007;
constexpr WORD IDM_FILE_OPEN = 40018;
constexpr WORD IDM_OPTIONS_SAVE_DEFAULT = 40019;
constexpr WORD IDM_OPTIONS_EDIT = 40008;
constexpr WORD IDM_FILE_FIND = 40020;      // "Find..." (Ctrl+F): opens or closes the find panel
constexpr WORD IDM_FIND_NEXT = 40021;      // F3: the next match
constexpr WORD IDM_FIND_PREVIOUS = 40022;  // Shift+F3: the match before
constexpr WORD IDM_FILE_FOLLOW = 40030;    // "Follow" (Ctrl+T): the view pinned to the end of a growing file
constexpr WORD IDM_FILE_RELOAD = 40031;    // "Reload" (F5): the path opened again at the same place
constexpr WORD IDM_FILE_FILTER = 40040;    // "Filter": the active filter rules, to remove one or all
constexpr WORD IDM_FILE_GOTO = 40032;      // "Go To..." (Ctrl+G): a line, a percentage, an offset or a time
constexpr WORD IDM_EDIT_COPY = 40023;      // Ctrl+C: copies the selected text to the clipboard
constexpr WORD IDM_ENCODING_AUTO = 40024;     // "Encoding: Auto": the document's encoding as detected
constexpr WORD IDM_ENCODING_UTF8 = 40025;     // "Encoding: UTF-8"
constexpr WORD IDM_ENCODING_WESTERN = 40026;  // "Encoding: Western": one byte, one character
