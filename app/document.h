// The main window as the document code and the bookmark menu see it: the
// view, and the operations that open, name and close the document it shows
// and the Open dialog (app/document.cpp, library nimbrel_document).
//
// MainWindow (app/main_window.h) derives from it; the libraries between the
// document code and app (the settings, the bookmark menu) see only this
// header and the view's.
#pragma once

#include <string>

#include "platform/dragdrop.h"
#include "view/view.h"

class DocumentWindow : public TextView {
 public:
  DocumentWindow() = default;
  ~DocumentWindow() override;

  // The Open dialog, and the file chosen there opened; true when it was.
  bool OpenFromDialog();
  // Opens path as a file chosen in the Open dialog is opened: at top (the
  // last page when top is at or past its end), in place of the open
  // document, which is closed first; a file that cannot be read leaves that
  // document as it is. With emptyToo an empty file opens too (one to be
  // followed as it is written).
  void OpenChosen(const std::string& path, FileOffset top = 0, bool emptyToo = false);
  // WM_DROPFILES: the (first) file dropped on the window, opened with
  // OpenChosen.
  void OnDropFiles(HDROP drop);
  // Opens path; neither closes the open document, nor moves topOffset, nor
  // refreshes: callers do those. What was marked in the old document
  // (selection, match) is forgotten.
  // With emptyToo an empty file opens too (a log followed across its
  // rotation), showing no line until it grows.
  bool OpenDocument(const std::string& path, bool emptyToo = false);
  // The scroll bar's bytes per unit for the document's size now (it grows
  // with a file that grows).
  void ScaleScrollBar();
  void SetTitle(const std::string& path);
  void CloseDocument();

 protected:
  // The document's encoding or the choice for it changed (it was opened, or
  // failed to open): the window shows it (MainWindow: the menu's check marks).
  virtual void ShowEncodingChecks() {}

 private:
  std::string chosenFolder;  // folder of the file last chosen (or dropped); empty before
};
