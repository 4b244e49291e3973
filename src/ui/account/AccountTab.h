#pragma once

#include "ui/account/AccountControls.h"
#include "ui/kit/AnimationSwitch.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <utility>

class QLabel;
class QLineEdit;

namespace account {
class AuthenticationManager;
}

namespace ui {

class CardSheet;
class EditNameSheet;

// The signed-in user's account: the data rows (name with its pencil, e-mail, registration date,
// user id) and "Logout". The pencil opens the edit-name sheet over the card (`sheetHost`); a
// failed save raises "Failed to update profile" over it. Every value comes from the manager.
class AccountTab : public QWidget {
  Q_OBJECT
 public:
  AccountTab(::account::AuthenticationManager& auth, const kit::AnimationSwitch& performance, QWidget* sheetHost,
             QWidget* parent = nullptr);
  ~AccountTab() override;

  // The name split at its first space: the text before it and everything after it, unchanged.
  static std::pair<QString, QString> splitName(const QString& name);
  // The date in the Arabic medium style without a time; "Not Specified" for no date.
  static QString formatDate(const QDateTime& date);

  bool showEditNameSheet() const { return showEditNameSheet_; }
  bool showErrorAlert() const { return showErrorAlert_; }
  bool isUpdatingProfile() const { return isUpdatingProfile_; }
  const QString& editFirstName() const { return editFirstName_; }
  const QString& editLastName() const { return editLastName_; }
  const QString& errorMessage() const { return errorMessage_; }
  EditNameSheet* editNameSheet() const;

  void startEditingName();
  void saveName();
  void cancelEditing();
  void logout();
  void dismissErrorAlert();
  // For the screenshot tool: the sheet with these names, saving or not, with the alert or not.
  void showEditState(const QString& first, const QString& last, bool updating, bool failed);
  void setEditNames(const QString& first, const QString& last);

 private:
  void refresh();
  void syncSheets();

  ::account::AuthenticationManager& auth_;
  const kit::AnimationSwitch& performance_;
  QPointer<QWidget> sheetHost_;
  bool showErrorAlert_ = false;
  QString errorMessage_;
  bool showEditNameSheet_ = false;
  QString editFirstName_;
  QString editLastName_;
  bool isUpdatingProfile_ = false;

  QLabel* nameValue_ = nullptr;
  QLabel* emailValue_ = nullptr;
  QLabel* dateValue_ = nullptr;
  QLabel* idValue_ = nullptr;
  QPointer<CardSheet> editSheet_;
  QPointer<CardSheet> alert_;
};

// The edit-name sheet's panel (420 by 320): two fields, Cancel (Esc) and Save (Ctrl+Return), and
// "Updating..." while a save runs.
class EditNameSheet : public SheetPanel {
  Q_OBJECT
 public:
  EditNameSheet(AccountTab& tab, const kit::AnimationSwitch& performance, QWidget* parent = nullptr);
  void refresh();
  QLineEdit* firstName() const { return first_; }
  QLineEdit* lastName() const { return last_; }
  QWidget* saveButton() const { return save_; }

 signals:
  void edited(const QString& first, const QString& last);

 private:
  AccountTab& tab_;
  QLineEdit* first_;
  QLineEdit* last_;
  QWidget* save_;
  QWidget* progress_;
};

}  // namespace ui
