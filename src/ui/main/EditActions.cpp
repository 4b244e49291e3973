#include "ui/main/EditActions.h"

#include "ui/kit/OverlayHost.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {
namespace {

// Runs one editing command on whichever kind of text field `field` is.
template <typename Command>
void onField(QWidget* field, Command command) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) command(line);
  if (auto* text = qobject_cast<QTextEdit*>(field)) command(text);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) command(plain);
}

}  // namespace

EditActions::EditActions(QWidget* window, kit::OverlayHost& overlays, std::function<void()> pasteURL,
                         std::function<void()> selectAllRecords)
    : QObject(window),
      window_(window),
      overlays_(overlays),
      pasteURL_(std::move(pasteURL)),
      selectAllRecords_(std::move(selectAllRecords)) {
  paste_ = addAction(QStringLiteral("pasteAction"), tr("Paste"), QKeySequence::Paste, &EditActions::pasteByFocus);
  selectAll_ = addAction(QStringLiteral("selectAllAction"), tr("Select All"), QKeySequence::SelectAll,
                         &EditActions::selectAllByFocus);
  copy_ = addAction(QStringLiteral("copyAction"), tr("Copy"), QKeySequence::Copy, &EditActions::copyByFocus);
}

QAction* EditActions::addAction(const QString& name, const QString& text, QKeySequence::StandardKey key,
                                void (EditActions::*run)()) {
  auto* action = new QAction(text, window_);
  action->setObjectName(name);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, run);
  window_->addAction(action);
  return action;
}

QWidget* EditActions::focusedTextField(const QWidget* window, bool editableOnly) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !(focus == window || window->isAncestorOf(focus))) return nullptr;
  // A field of a sheet that just closed may keep the focus while it goes away.
  if (!focus->isVisible()) return nullptr;
  if (auto* line = qobject_cast<QLineEdit*>(focus)) return line->isReadOnly() && editableOnly ? nullptr : line;
  if (auto* text = qobject_cast<QTextEdit*>(focus)) return text->isReadOnly() && editableOnly ? nullptr : text;
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return plain->isReadOnly() && editableOnly ? nullptr : plain;
  if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->isEditable() ? combo->lineEdit() : nullptr;
  return nullptr;
}

void EditActions::pasteByFocus() {
  if (QWidget* field = focusedTextField(window_)) {
    onField(field, [](auto* f) { f->paste(); });
    return;
  }
  // A sheet or a dialog has the window: the paste that opens the add-download sheet waits.
  if (overlays_.hasShownLayer()) return;
  if (pasteURL_) pasteURL_();
}

void EditActions::selectAllByFocus() {
  if (QWidget* field = focusedTextField(window_, false)) {
    onField(field, [](auto* f) { f->selectAll(); });
    return;
  }
  // The list lies under a sheet or a dialog: its records are not what the user sees.
  if (overlays_.hasShownLayer()) return;
  if (selectAllRecords_) selectAllRecords_();
}

void EditActions::copyByFocus() {
  if (QWidget* field = focusedTextField(window_, false)) onField(field, [](auto* f) { f->copy(); });
}

}  // namespace ui
