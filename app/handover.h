// One window: a copy started while another runs hands its document to the
// running copy, which opens it as if it were chosen in the Open dialog.
//
// The document goes as WM_COPYDATA to the running copy's main window: its
// path, made absolute from the sender's current folder (the receiver's
// folder may be another), as the bytes of the name without a terminator.
// The receiver takes only data of this kind, at most kMaxHandedPath bytes,
// with no NUL byte and starting at '/'.
//
// A document handed while a modal window is up (the Open dialog, a box)
// comes once the window has closed (the platform holds it meanwhile) and is
// opened then, unless the Open dialog itself opened a file while it waited:
// the user's choice stays, and a box says which handed file was not opened.
#pragma once

#include <cstddef>
#include <string>

#include "platform/window.h"

class MainWindow;

// dwData of the WM_COPYDATA that carries a document's path; the second
// kind asks for it to be followed as well (`nimbrel -f FILE`).
constexpr ULONG_PTR kHandedDocument = 0x4E424D44;
constexpr ULONG_PTR kHandedDocumentToFollow = 0x4E424D46;
// Longest path handed over, in bytes (the system's PATH_MAX).
constexpr DWORD kMaxHandedPath = 4096;

// Sends path to the copy behind running (to be followed there when follow
// is set); false when it could not be made absolute, is too long, or was
// not sent.
bool HandDocument(HWND running, const std::string& path, bool follow = false);

// WM_COPYDATA of the main window (wParam as it came): a handed document
// opened with OpenChosen, and followed when it was handed to be. TRUE when
// the data was a path that was taken.
LRESULT OpenHandedDocument(MainWindow& window, WPARAM wParam, const COPYDATASTRUCT* data);

// The Open dialog has opened a file of the user's choice: the next held
// documents (held of them, those handed over while it was up) are not
// opened over it.
void KeepChoiceOverHeldDocuments(std::size_t held);
