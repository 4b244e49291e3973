#include "ui/main/EditActions.h"

#include "ui/kit/OverlayHost.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {

EditActions::EditActions(QWidget* window, kit::OverlayHost& overlays, std::function<void()> pasteURL)
    : QObject(window), window_(window), overlays_(overlays), pasteURL_(std::move(pasteURL)) {
  paste_ = new QAction(tr("Paste"), window);
  paste_->setObjectName(QStringLiteral("pasteAction"));
  paste_->setShortcut(QKeySequence::Paste);
  paste_->setShortcutContext(Qt::WindowShortcut);
  connect(paste_, &QAction::triggered, this, &EditActions::pasteByFocus);
  window->addAction(paste_);
}

QWidget* EditActions::focusedTextField(const QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !(focus == window || window->isAncestorOf(focus))) return nullptr;
  // A field of a sheet that just closed may keep the focus while it goes away.
  if (!focus->isVisible()) return nullptr;
  if (auto* line = qobject_cast<QLineEdit*>(focus)) return line->isReadOnly() ? nullptr : line;
  if (auto* text = qobject_cast<QTextEdit*>(focus)) return text->isReadOnly() ? nullptr : text;
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return plain->isReadOnly() ? nullptr : plain;
  if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->isEditable() ? combo->lineEdit() : nullptr;
  return nullptr;
}

void EditActions::pasteByFocus() {
  if (QWidget* field = focusedTextField(window_)) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->paste();
    if (auto* text = qobject_cast<QTextEdit*>(field)) text->paste();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->paste();
    return;
  }
  // A sheet or a dialog has the window: the paste that opens the add-download sheet waits.
  if (overlays_.hasShownLayer()) return;
  if (pasteURL_) pasteURL_();
}

}  // namespace ui
