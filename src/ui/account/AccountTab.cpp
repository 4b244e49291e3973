/*
 * Builds the account tab, which shows the user's data rows and a logout action, and runs two
 * sheets laid over the card host: the edit-name panel and an error alert. The tab keeps the edit
 * state as plain flags and strings: the sheet flag, the saving flag, the alert flag and the two
 * edited names. Each action changes these and then calls syncSheets, which creates or removes the
 * CardSheets to match and has the panel re-read the state through refresh. The panel reports
 * typing through its edited signal into setEditNames, so the tab's strings, not the fields, are
 * what saveName sends. The manager's changed signal re-fills the value labels.
 */
#include "ui/account/AccountTab.h"

#include "account/AuthenticationManager.h"
#include "ui/account/AccountControls.h"
#include "ui/kit/Button.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/sources/AddControls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace ui {
namespace {

// The one text shown for any missing value: no user, a user without a name, or an invalid date.
QString notSpecified() { return AccountTab::tr("Not Specified"); }

// One row of account data: the symbol, the title over the value, on a faint rounded plate.
class AccountInfoRow : public QWidget {
 public:
  // `value` receives the value label so the tab can fill and elide it later; the row only creates
  // and lays it out.
  AccountInfoRow(const QString& title, const QString& icon, QLabel** value, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    auto* symbol = new kit::SymbolView(icon, 14, SystemColor::blue(), this);
    symbol->setFixedWidth(20);
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(kit::makeLabel(title, kit::systemFont(11, QFont::Medium), QColor(255, 255, 255, 153), this));
    *value = kit::makeLabel(QString(), kit::systemFont(12, QFont::DemiBold), Qt::white, this);
    (*value)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Arabic dates read right to left, but the value keeps to the leading edge like the others.
    (*value)->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    // The Ignored horizontal policy set above lets the label shrink below its text's width, which
    // is what leaves the MiddleElider something to shorten.
    texts->addWidget(*value);
    // Stretch 1 gives the text column all the row's width left after the symbol.
    row->addLayout(texts, 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Alphas 8 and 13 of 255 give a barely visible fill and a slightly stronger half-pixel
    // outline.
    paintPlate(painter, rect(), 8, QColor(255, 255, 255, 8), QColor(255, 255, 255, 13), 0.5);
  }
};

// "Logout": the symbol and the text in red on a red plate.
class LogoutButton : public QAbstractButton {
 public:
  explicit LogoutButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("logoutButton"));
    setText(AccountTab::tr("Logout"));
    setFont(kit::systemFont(16, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // The height is the font's line height plus 12 above and 12 below; the width of 200 is only a
  // hint, since the policy is Expanding.
  QSize sizeHint() const override { return QSize(200, QFontMetrics(font()).height() + 24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red = SystemColor::red();
    // The fill doubles its opacity while pressed (0.2 against 0.1); the outline stays at 0.3.
    paintPlate(painter, rect(), 8, withOpacity(red, isDown() ? 0.2 : 0.1), withOpacity(red, 0.3));
    const int side = kit::symbolSide(16);
    // The symbol starts 16 from the left and is centred vertically: with a height of 44 and a side
    // of s, its top is (44 - s) / 2. The text starts 8 past it.
    const QRectF symbol(16, (height() - side) / 2.0, side, side);
    kit::drawSymbol(painter, QStringLiteral("rectangle.portrait.and.arrow.right"), symbol, red);
    painter.setPen(red);
    painter.setFont(font());
    painter.drawText(QRectF(symbol.right() + 8, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }
};

QLabel* sectionHeader(const QString& text, QWidget* parent) {
  return kit::makeLabel(text, kit::systemFont(16, QFont::DemiBold), Qt::white, parent);
}

// The full text goes into the "fullText" property; the property change reaches the MiddleElider,
// which replaces the full text set here with the elided one. The tooltip keeps the whole text.
void setElided(QLabel* label, const QString& text) {
  label->setToolTip(text);
  label->setText(text);
  label->setProperty("fullText", text);
}

// Labels whose text is elided in the middle to their width.
class MiddleElider : public QObject {
 public:
  using QObject::QObject;

 protected:
  // On a resize or a property change the label's text is recomputed from "fullText" for its
  // current width, e.g. "abcdef123456" in a narrow label may become "abc…456". Returning false
  // lets the label handle the event as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::DynamicPropertyChange) {
      // The cast holds because the tab installs this filter only on its four value labels.
      auto* label = static_cast<QLabel*>(watched);
      const QString full = label->property("fullText").toString();
      const QString shown = QFontMetrics(label->font()).elidedText(full, Qt::ElideMiddle, label->width());
      // Setting the text only when it differs avoids a needless relayout and repaint on every
      // resize.
      if (label->text() != shown) label->setText(shown);
    }
    return false;
  }
};

}  // namespace

// Builds two sections, the data rows and the actions, in one column; the labels stay empty until
// the refresh at the end.
AccountTab::AccountTab(::account::AuthenticationManager& auth, const kit::AnimationSwitch& performance,
                       QWidget* sheetHost, QWidget* parent)
    : QWidget(parent), auth_(auth), performance_(performance), sheetHost_(sheetHost) {
  setObjectName(QStringLiteral("accountTab"));
  auto* layout = plainColumn(this, 16);
  // Never squeezed: what does not fit scrolls.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

  auto* info = new QVBoxLayout;
  info->setSpacing(12);
  info->addWidget(sectionHeader(tr("Account Information"), this));
  auto* rows = new QVBoxLayout;
  rows->setSpacing(8);
  auto* nameLine = new QHBoxLayout;
  nameLine->setSpacing(8);
  // Passing &nameValue_ lets the row set the tab's member; all four members must be set before the
  // loop below installs the elider on them.
  nameLine->addWidget(new AccountInfoRow(tr("Username"), QStringLiteral("person.fill"), &nameValue_, this), 1);
  auto* pencil = new TextButton(QString(), kit::systemFont(14, QFont::Medium), SystemColor::blue(), this);
  pencil->setObjectName(QStringLiteral("editNameButton"));
  pencil->setSymbol(QStringLiteral("pencil"), 14);
  connect(pencil, &QAbstractButton::clicked, this, &AccountTab::startEditingName);
  nameLine->addWidget(pencil);
  rows->addLayout(nameLine);
  rows->addWidget(new AccountInfoRow(tr("Email"), QStringLiteral("envelope.fill"), &emailValue_, this));
  rows->addWidget(new AccountInfoRow(tr("Registration Date"), QStringLiteral("calendar"), &dateValue_, this));
  rows->addWidget(new AccountInfoRow(tr("User ID"), QStringLiteral("number"), &idValue_, this));
  auto* elider = new MiddleElider(this);
  // One elider serves all four labels; it is a child of the tab, so it is deleted with it.
  for (QLabel* value : {nameValue_, emailValue_, dateValue_, idValue_}) value->installEventFilter(elider);
  nameValue_->setObjectName(QStringLiteral("usernameValue"));
  emailValue_->setObjectName(QStringLiteral("emailValue"));
  dateValue_->setObjectName(QStringLiteral("registrationDateValue"));
  idValue_->setObjectName(QStringLiteral("userIdValue"));
  info->addLayout(rows);
  layout->addLayout(info);

  auto* actions = new QVBoxLayout;
  actions->setSpacing(12);
  actions->addWidget(sectionHeader(tr("Account Actions"), this));
  auto* logoutButton = new LogoutButton(this);
  connect(logoutButton, &QAbstractButton::clicked, this, &AccountTab::logout);
  actions->addWidget(logoutButton);
  layout->addLayout(actions);
  layout->addStretch(1);

  // Every later change of the manager's user re-fills the labels; the call below does the first
  // fill.
  connect(&auth_, &::account::AuthenticationManager::changed, this, &AccountTab::refresh);
  refresh();
}

// QPointer::data() is null once a sheet is already gone, and deleting null does nothing.
AccountTab::~AccountTab() {
  // The sheets live on the card; they go with the tab.
  delete editSheet_.data();
  delete alert_.data();
}

// Only the first space splits: "Mary Ann Lee" gives "Mary" and "Ann Lee", "Cher" gives "Cher" and
// "", and " Lee" gives "" and "Lee".
std::pair<QString, QString> AccountTab::splitName(const QString& name) {
  const qsizetype space = name.indexOf(QLatin1Char(' '));
  if (space < 0) return {name, QString()};
  return {name.left(space), name.mid(space + 1)};
}

QString AccountTab::formatDate(const QDateTime& date) {
  if (!date.isValid()) return notSpecified();
  // The medium style of the Arabic locale: day and month with two digits, then the year.
  const QLocale arabic(QStringLiteral("ar"));
  // The date is moved to local time first, so the day shown is the user's own day; a UTC time late
  // in the evening can fall on the next day east of UTC.
  return arabic.toString(date.toLocalTime().date(), QStringLiteral("dd\u200F/MM\u200F/yyyy"));
}

void AccountTab::refresh() {
  const auto& user = auth_.currentUser();
  // Without a user every row shows the missing-value text; a user whose name is absent shows it in
  // the name row only.
  setElided(nameValue_, user ? user->name.value_or(notSpecified()) : notSpecified());
  setElided(emailValue_, user ? user->email : notSpecified());
  setElided(dateValue_, user ? formatDate(user->createdAt) : notSpecified());
  setElided(idValue_, user ? user->id : notSpecified());
}

EditNameSheet* AccountTab::editNameSheet() const {
  // The edit CardSheet's panel is always the EditNameSheet made in syncSheets, so the cast holds;
  // null while no sheet is open.
  return editSheet_ ? static_cast<EditNameSheet*>(editSheet_->panel()) : nullptr;
}

void AccountTab::startEditingName() {
  const auto& user = auth_.currentUser();
  // With no user or no name both edit strings start empty, which leaves Save disabled until
  // something is typed.
  const auto [first, last] = splitName(user ? user->name.value_or(QString()) : QString());
  editFirstName_ = first;
  editLastName_ = last;
  showEditNameSheet_ = true;
  syncSheets();
}

void AccountTab::setEditNames(const QString& first, const QString& last) {
  editFirstName_ = first;
  editLastName_ = last;
  // The panel's fields already hold this text when the call comes from its edited signal, so
  // refresh leaves them untouched.
  if (auto* sheet = editNameSheet()) sheet->refresh();
}

void AccountTab::saveName() {
  // The same rule that enables Save: nothing while a save runs, nothing when both names are empty.
  // The shortcut and the button therefore cannot start a second request.
  if (isUpdatingProfile_ || (editFirstName_.isEmpty() && editLastName_.isEmpty())) return;
  isUpdatingProfile_ = true;
  // Syncing before the request shows "Updating..." and disables Save while it runs.
  syncSheets();
  // The callback may come after the tab is destroyed; the guarded pointer then makes it do
  // nothing.
  QPointer<AccountTab> self(this);
  auth_.updateProfile(editFirstName_, editLastName_, [self](bool accepted) {
    if (!self) return;
    self->isUpdatingProfile_ = false;
    if (accepted) {
      // Success closes the sheet; failure keeps it open with the typed names and raises the alert
      // over it.
      self->showEditNameSheet_ = false;
    } else {
      self->errorMessage_ = tr("Failed to update profile");
      self->showErrorAlert_ = true;
    }
    self->syncSheets();
  });
}

void AccountTab::cancelEditing() {
  // Closes the sheet even while a save runs; the edit strings stay until the next startEditingName
  // overwrites them.
  showEditNameSheet_ = false;
  syncSheets();
}

void AccountTab::logout() { auth_.logout(); }

void AccountTab::dismissErrorAlert() {
  showErrorAlert_ = false;
  syncSheets();
}

// Sets every flag in one step, so a single syncSheets builds the requested picture.
void AccountTab::showEditState(const QString& first, const QString& last, bool updating, bool failed) {
  editFirstName_ = first;
  editLastName_ = last;
  showEditNameSheet_ = true;
  isUpdatingProfile_ = updating;
  showErrorAlert_ = failed;
  if (failed) errorMessage_ = tr("Failed to update profile");
  syncSheets();
}

// Brings the sheets over the card in line with the flags.
void AccountTab::syncSheets() {
  // A sheet is made only when the flag asks for one, none exists and the host is still alive;
  // without a host the flag stays set but nothing is shown.
  if (showEditNameSheet_ && !editSheet_ && sheetHost_) {
    auto* panel = new EditNameSheet(*this, performance_);
    connect(panel, &EditNameSheet::edited, this, &AccountTab::setEditNames);
    editSheet_ = new CardSheet(panel, sheetHost_);
    editSheet_->onEscape = [this] { cancelEditing(); };
    panel->firstName()->setFocus();
  } else if (!showEditNameSheet_ && editSheet_) {
    // deleteLater, because this can run from a click inside the sheet itself (Cancel or the close
    // symbol); hide takes it off screen now, and clear makes the next open build a fresh one.
    editSheet_->deleteLater();
    editSheet_->hide();
    editSheet_.clear();
  }
  // Re-reads the state after each change, e.g. Save disabled and "Updating..." shown while a save
  // runs.
  if (auto* sheet = editNameSheet()) sheet->refresh();

  if (showErrorAlert_ && !alert_ && sheetHost_) {
    auto* card = new kit::MessageCard(kit::Message::make(QStringLiteral("exclamationmark.triangle.fill"),
                                                         SystemColor::orange(), tr("Error"), errorMessage_, {}, 300));
    card->setObjectName(QStringLiteral("profileErrorAlert"));
    auto* ok = card->addButton(tr("OK"), kit::Button::Role::primary, [this] { dismissErrorAlert(); });
    ok->setObjectName(QStringLiteral("okButton"));
    alert_ = new CardSheet(card, sheetHost_);
    alert_->onEscape = [this] { dismissErrorAlert(); };
    ok->setFocus();
  } else if (!showErrorAlert_ && alert_) {
    alert_->deleteLater();
    alert_->hide();
    alert_.clear();
  }
  // Raising keeps the alert above an edit sheet made after it.
  if (alert_) alert_->raise();
}

// ---- Edit-name sheet ----------------------------------------------------------------------------

EditNameSheet::EditNameSheet(AccountTab& tab, const kit::AnimationSwitch& performance, QWidget* parent)
    : SheetPanel(parent), tab_(tab) {
  setObjectName(QStringLiteral("editNameSheet"));
  // A fixed size lets the CardSheet centre the panel on the card and scroll it when the card is
  // shorter.
  setFixedSize(420, 320);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(20);

  auto* header = new QHBoxLayout;
  header->addWidget(kit::makeLabel(AccountTab::tr("Edit Name"), kit::systemFont(17, QFont::DemiBold), SystemColor::primary(), this));
  header->addStretch(1);
  auto* close = new TextButton(QString(), AccountFont::title2(), SystemColor::secondary(), this);
  close->setObjectName(QStringLiteral("closeEditNameButton"));
  close->setSymbol(QStringLiteral("xmark.circle.fill"), 18);
  connect(close, &QAbstractButton::clicked, &tab_, &AccountTab::cancelEditing);
  header->addWidget(close);
  layout->addLayout(header);

  auto* fields = new QVBoxLayout;
  fields->setSpacing(16);
  // Each field gets its title 8 above it; the field is returned so the constructor can keep it in
  // first_ and last_.
  auto addField = [this, fields](const QString& title, const QString& placeholder, const QString& name) {
    auto* box = new QVBoxLayout;
    box->setSpacing(8);
    box->addWidget(kit::makeLabel(title, AccountFont::headline(), SystemColor::primary(), this));
    auto* field = new RoundedLineEdit(this);
    field->setObjectName(name);
    field->setFont(kit::systemFont(13));
    field->setPlaceholderText(placeholder);
    box->addWidget(field);
    fields->addLayout(box);
    return field;
  };
  first_ = addField(AccountTab::tr("First Name"), AccountTab::tr("Enter first name"), QStringLiteral("firstNameField"));
  last_ = addField(AccountTab::tr("Last Name"), AccountTab::tr("Enter last name"), QStringLiteral("lastNameField"));
  for (QLineEdit* field : {first_, last_}) {
    // textEdited fires only for the user's typing, not for setText, so refresh writing the fields
    // does not echo back into setEditNames.
    connect(field, &QLineEdit::textEdited, this, [this] { emit edited(first_->text(), last_->text()); });
  }
  layout->addLayout(fields);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(16);
  buttons->addStretch(1);
  auto* cancel = new kit::Button(AccountTab::tr("Cancel"), kit::Button::Role::secondary, this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  connect(cancel, &QAbstractButton::clicked, &tab_, &AccountTab::cancelEditing);
  auto* save = new kit::Button(AccountTab::tr("Save"), kit::Button::Role::primary, this);
  save->setObjectName(QStringLiteral("saveButton"));
  connect(save, &QAbstractButton::clicked, &tab_, &AccountTab::saveName);
  // Kept so refresh can enable or disable it and the shortcut can check it.
  save_ = save;
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  // The progress row is shown only while a save runs; refresh sets its visibility.
  progress_ = new QWidget(this);
  auto* progress = new QHBoxLayout(progress_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(8);
  progress->addStretch(1);
  progress->addWidget(new Spinner(performance, 14, SystemColor::secondary(), progress_));
  progress->addWidget(kit::makeLabel(AccountTab::tr("Updating..."), kit::systemFont(12), SystemColor::secondary(), progress_));
  progress->addStretch(1);
  layout->addWidget(progress_);
  layout->addStretch(1);

  // Esc is Cancel, Ctrl+Return is Save.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // The keys work only while focus is inside the panel, so they do not reach the card under it.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, &tab_, &AccountTab::cancelEditing);
  // Both the main Return key and the keypad Enter save.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // The shortcut follows the button's enabled state; saveName repeats the check anyway.
      if (save_->isEnabled()) tab_.saveName();
    });
  }
  // Fills the fields and the buttons from the tab's state as soon as the panel exists.
  refresh();
}

void EditNameSheet::refresh() {
  // Comparing first keeps the cursor and selection when the text is already the same.
  if (first_->text() != tab_.editFirstName()) first_->setText(tab_.editFirstName());
  if (last_->text() != tab_.editLastName()) last_->setText(tab_.editLastName());
  // Save is enabled when no save runs and at least one name is given: "" and "Lee" enables it, ""
  // and "" does not.
  save_->setEnabled(!tab_.isUpdatingProfile() && !(tab_.editFirstName().isEmpty() && tab_.editLastName().isEmpty()));
  progress_->setVisible(tab_.isUpdatingProfile());
}

}  // namespace ui
