#pragma once

#include <QKeySequence>
#include <QObject>

#include <functional>

class QAction;
class QWidget;

namespace ui {

namespace kit {
class OverlayHost;
}

// The main window's editing shortcuts, one action per key sequence, each dispatching by focus,
// so the window and the main menu's Edit menu share the same actions:
//   Ctrl+V  pastes into the focused text field; otherwise, unless a sheet or a dialog is open,
//           opens the add-download sheet with the URL on the clipboard.
//   Ctrl+A  selects all text of the focused text field; otherwise, unless a sheet or a dialog is
//           open, selects the downloads the list shows (`selectAllRecords`).
//   Ctrl+C  copies the selected text of the focused text field; otherwise does nothing.
class EditActions : public QObject {
  Q_OBJECT
 public:
  EditActions(QWidget* window, kit::OverlayHost& overlays, std::function<void()> pasteURL,
              std::function<void()> selectAllRecords = {});

  QAction* paste() const { return paste_; }
  QAction* selectAll() const { return selectAll_; }
  QAction* copy() const { return copy_; }

  // The text field inside the window that has the keyboard, or null: only an editable one, unless
  // `editableOnly` is false.
  static QWidget* focusedTextField(const QWidget* window, bool editableOnly = true);

 private:
  QAction* addAction(const QString& name, const QString& text, QKeySequence::StandardKey key, void (EditActions::*run)());
  void pasteByFocus();
  void selectAllByFocus();
  void copyByFocus();

  QWidget* window_;
  kit::OverlayHost& overlays_;
  std::function<void()> pasteURL_;
  std::function<void()> selectAllRecords_;
  QAction* paste_;
  QAction* selectAll_;
  QAction* copy_;
};

}  // namespace ui
