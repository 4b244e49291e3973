#pragma once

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
//   Ctrl+A  (added with the download list) selects all text of the focused text field, otherwise
//           the downloads the list shows. It belongs here beside paste, as selectAll().
class EditActions : public QObject {
  Q_OBJECT
 public:
  EditActions(QWidget* window, kit::OverlayHost& overlays, std::function<void()> pasteURL);

  QAction* paste() const { return paste_; }

  // The editable text field inside the window that has the keyboard, or null.
  static QWidget* focusedTextField(const QWidget* window);

 private:
  void pasteByFocus();

  QWidget* window_;
  kit::OverlayHost& overlays_;
  std::function<void()> pasteURL_;
  QAction* paste_;
};

}  // namespace ui
