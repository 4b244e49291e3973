// The account window against the stand-in account server: the forms' enabling rules and shared
// texts, the switch between the forms and the account tab as the user signs in and out (with the
// passwords cleared after a sign-in), the password-reset sheet, the edit-name sheet and its alert,
// the card from the Account... command, and the name split and the date of the account tab.
#include "AccountFixture.h"
#include "WindowFixture.h"

#include "ui/account/AccountWindowView.h"
#include "ui/account/ForgotPasswordView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollArea>

namespace {

using accounttest::AccountFixture;
using accounttest::kWaitMs;
using ui::AccountTab;
using ui::AccountWindowView;
using ui::GradientButton;

// Finds a descendant by object name, as a QWidget unless another type is given. It returns null
// when nothing matches.
template <typename T = QWidget>
T* child(const QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromLatin1(name));
}

// Typing as the user does: the field's text changes and the form hears of it.
void type(QWidget* root, const char* name, const QString& text) {
  // The ASSERT returns from this helper only. The calling test carries on, but it is marked as
  // failed.
  auto* field = child<QLineEdit>(root, name);
  ASSERT_NE(field, nullptr) << name;
  // Clears the field by selecting and deleting, then types key by key, so the change goes through
  // the same editing path as a user's keystrokes, not through setText. An empty `text` leaves the
  // field cleared.
  field->selectAll();
  field->del();
  QTest::keyClicks(field, text);
}

void click(QWidget* root, const char* name) {
  auto* button = child<QAbstractButton>(root, name);
  ASSERT_NE(button, nullptr) << name;
  // QAbstractButton::click does nothing on a disabled button, so this check turns a silent no-op
  // into a failure.
  ASSERT_TRUE(button->isEnabled()) << name;
  button->click();
}

class AccountWindow : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // Animations are turned off before any view exists and turned back on in TearDown. This keeps
    // the state checked right after a click from depending on an animation.
    ui::kit::setAnimationsSuppressed(true);
    // This is the account that the sign-in cases use, and the one the edit-name tests split into a
    // first and last name.
    server.AddAccount("ada@example.com", "correct horse", "Ada Lovelace");
  }
  void TearDown() override {
    // The view holds a pointer to the fixture's auth(), so it is destroyed first, before
    // animations are restored and before the fixture's own teardown.
    view.reset();
    ui::kit::setAnimationsSuppressed(false);
    AccountFixture::TearDown();
  }

  // Each call builds a fresh view. configured = false gives the view with no account server.
  // onClose counts closes for CloseButtonCallsTheHandler.
  AccountWindowView& open(bool configured = true) {
    AccountWindowView::Options options;
    options.auth = &auth();
    options.configured = configured;
    options.onClose = [this] { ++closes; };
    view = std::make_unique<AccountWindowView>(std::move(options), performance);
    view->show();
    // The sheets' keyboard shortcuts need an active window.
    QApplication::setActiveWindow(view.get());
    // The result is checked with EXPECT, so a window that never becomes active fails the test
    // without stopping it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    return *view;
  }
  // Whichever widget the scroll area holds: the sign-in forms or the account tab. It changes on
  // sign-in and sign-out, so tests call tab() again instead of keeping the pointer.
  QWidget* tab() const { return view->contentArea()->widget(); }
  // The child is used without a null check, so a misspelled name crashes instead of failing.
  bool enabled(const char* name) const { return child<QWidget>(tab(), name)->isEnabled(); }
  // Each form may have its own errorRow label. Only the one visible inside the view counts.
  // isVisibleTo checks the parent chain, not whether the window is on screen.
  QLabel* visibleErrorRow() const {
    for (auto* row : tab()->findChildren<QLabel*>(QStringLiteral("errorRow"))) {
      if (row->isVisibleTo(view.get())) return row;
    }
    return nullptr;
  }
  // Switches forms by setting the shared state and refreshing the tab, not by clicking the
  // selector.
  void selectForm(bool registration) {
    view->state().currentView = registration ? ui::AccountFormState::AuthViewType::registration
                                             : ui::AccountFormState::AuthViewType::login;
    view->authenticationTab()->refresh();
  }

  app::PerformanceManager performance;
  std::unique_ptr<AccountWindowView> view;
  int closes = 0;
};

// Only emptiness matters. A single space in each field enables the button, so the fields are not
// trimmed.
TEST_F(AccountWindow, SignInEnablingFollowsBothFields) {
  open();
  const struct {
    const char* name;
    QString email, password;
    bool enabled;
  } cases[] = {
      {"both empty", "", "", false},
      {"no password", "ada@example.com", "", false},
      {"no e-mail", "", "secret", false},
      {"a space each counts as text", " ", " ", true},
      {"both filled", "ada@example.com", "secret", true},
  };
  // Each case retypes both fields, so nothing carries over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type(tab(), "loginEmail", c.email);
    type(tab(), "loginPassword", c.password);
    EXPECT_EQ(enabled("signInButton"), c.enabled);
  }
  EXPECT_EQ(child<QLineEdit>(tab(), "loginPassword")->echoMode(), QLineEdit::Password);
}

// The confirmation must match exactly. A difference in letter case or a trailing space alone keeps
// the button disabled.
TEST_F(AccountWindow, CreateAccountNeedsFourFieldsAndMatchingPasswords) {
  open();
  selectForm(true);
  const struct {
    const char* name;
    QString fullName, email, password, confirm;
    bool enabled;
  } cases[] = {
      {"all empty", "", "", "", "", false},
      {"no name", "", "a@b.c", "pw", "pw", false},
      {"no e-mail", "Ada", "", "pw", "pw", false},
      {"no password", "Ada", "a@b.c", "", "", false},
      {"no confirmation", "Ada", "a@b.c", "pw", "", false},
      {"letter case differs", "Ada", "a@b.c", "Secret", "secret", false},
      {"a trailing space differs", "Ada", "a@b.c", "secret", "secret ", false},
      {"all filled and equal", "Ada", "a@b.c", "secret", "secret", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type(tab(), "registerName", c.fullName);
    type(tab(), "registerEmail", c.email);
    type(tab(), "registerPassword", c.password);
    type(tab(), "registerConfirmPassword", c.confirm);
    EXPECT_EQ(enabled("createAccountButton"), c.enabled);
  }
  EXPECT_EQ(child<QLineEdit>(tab(), "registerConfirmPassword")->echoMode(), QLineEdit::Password);
}

// One e-mail and one password serve both forms; the name and the confirmation are the
// registration's own.
TEST_F(AccountWindow, FormsShareTheEmailAndPassword) {
  open();
  // Typing into the sign-in fields fills the registration's e-mail and password. The name and the
  // confirmation stay empty.
  type(tab(), "loginEmail", "ada@example.com");
  type(tab(), "loginPassword", "secret");
  selectForm(true);
  EXPECT_EQ(child<QLineEdit>(tab(), "registerEmail")->text(), "ada@example.com");
  EXPECT_EQ(child<QLineEdit>(tab(), "registerPassword")->text(), "secret");
  EXPECT_TRUE(child<QLineEdit>(tab(), "registerName")->text().isEmpty());
  EXPECT_TRUE(child<QLineEdit>(tab(), "registerConfirmPassword")->text().isEmpty());
  // Sharing works both ways: an e-mail changed in the registration form shows in the sign-in form.
  type(tab(), "registerEmail", "grace@example.com");
  selectForm(false);
  EXPECT_EQ(child<QLineEdit>(tab(), "loginEmail")->text(), "grace@example.com");
}

// While a sign-in runs, the primary button shows its spinner and is disabled; Google stays
// enabled. A refusal shows the server's text as it is, and it stays across a switch of forms.
TEST_F(AccountWindow, LoadingAndTheServersErrorText) {
  open();
  type(tab(), "loginEmail", "ada@example.com");
  // A password containing markup checks that the field keeps it verbatim after a refusal.
  type(tab(), "loginPassword", "<b>wrong</b>");
  click(tab(), "signInButton");
  // isLoading is already true right after the click, before any waiting, so the request finishes
  // later and the loading state can be observed.
  ASSERT_TRUE(auth().isLoading());
  EXPECT_FALSE(enabled("signInButton"));
  EXPECT_TRUE(child<GradientButton>(tab(), "signInButton")->isLoading());
  EXPECT_TRUE(enabled("googleButton"));
  EXPECT_TRUE(enabled("forgotPasswordButton"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !auth().isLoading(); }, kWaitMs));
  ASSERT_TRUE(auth().errorMessage().has_value());
  QLabel* row = visibleErrorRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(), *auth().errorMessage());
  // The row uses plain text, so the server's message is shown as written and never read as rich
  // text.
  EXPECT_EQ(row->textFormat(), Qt::PlainText);
  EXPECT_TRUE(enabled("signInButton"));
  EXPECT_EQ(child<QLineEdit>(tab(), "loginPassword")->text(), "<b>wrong</b>") << "kept for another attempt";
  // The error stays visible after switching forms, which shows that one error is shared by both
  // forms.
  selectForm(true);
  ASSERT_NE(visibleErrorRow(), nullptr);
  EXPECT_EQ(visibleErrorRow()->text(), *auth().errorMessage());
}

TEST_F(AccountWindow, WithoutAServerTheFormsAreDisabled) {
  // Without a server every sign-in control is disabled except Google, and the error row explains
  // why.
  open(false);
  for (const char* name : {"loginEmail", "loginPassword", "signInButton", "forgotPasswordButton"}) {
    EXPECT_FALSE(enabled(name)) << name;
  }
  EXPECT_TRUE(enabled("googleButton"));
  ASSERT_NE(visibleErrorRow(), nullptr);
  EXPECT_EQ(visibleErrorRow()->text(), "Account server not configured");
}

// The window follows isAuthenticated both ways. A successful sign-in clears the passwords and
// keeps the e-mail, so a sign-out brings back the form without the password.
TEST_F(AccountWindow, SwitchesOnSignInAndOutAndClearsThePassword) {
  open();
  EXPECT_NE(view->authenticationTab(), nullptr);
  EXPECT_EQ(view->accountTab(), nullptr);
  type(tab(), "loginEmail", "ada@example.com");
  type(tab(), "loginPassword", "correct horse");
  // The confirmation is set directly on the state, although the sign-in form has no such field, to
  // check that a successful sign-in clears it as well.
  view->state().confirmPassword = "correct horse";
  click(tab(), "signInButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().isAuthenticated(); }, kWaitMs));
  ASSERT_NE(view->accountTab(), nullptr);
  EXPECT_EQ(view->authenticationTab(), nullptr);
  EXPECT_EQ(tab(), view->accountTab());
  EXPECT_EQ(child<QLabel>(tab(), "emailValue")->text(), "ada@example.com");
  EXPECT_EQ(child<QLabel>(tab(), "usernameValue")->text(), "Ada Lovelace");
  EXPECT_TRUE(view->state().password.isEmpty());
  EXPECT_TRUE(view->state().confirmPassword.isEmpty());

  click(tab(), "logoutButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !auth().isAuthenticated(); }, kWaitMs));
  ASSERT_NE(view->authenticationTab(), nullptr);
  EXPECT_EQ(child<QLineEdit>(tab(), "loginEmail")->text(), "ada@example.com");
  EXPECT_TRUE(child<QLineEdit>(tab(), "loginPassword")->text().isEmpty());
  // The e-mail is kept and the password is gone, so the button is disabled again right after
  // sign-out.
  EXPECT_FALSE(enabled("signInButton"));
}

TEST_F(AccountWindow, OpensOnTheAccountTabWhenSignedInAndRegistersIntoIt) {
  // When the user is already signed in, the view opens on the account tab.
  ASSERT_TRUE(signIn());
  open();
  EXPECT_NE(view->accountTab(), nullptr);
  // run appears to wait for the logout to complete. The view then switches back to the forms
  // without any click in the window.
  ASSERT_TRUE(run([&](auto done) { auth().logout(done); }));
  ASSERT_NE(view->authenticationTab(), nullptr);

  selectForm(true);
  type(tab(), "registerName", "Grace Hopper");
  type(tab(), "registerEmail", "grace@example.com");
  type(tab(), "registerPassword", "cobol rules");
  type(tab(), "registerConfirmPassword", "cobol rules");
  click(tab(), "createAccountButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth().isAuthenticated(); }, kWaitMs));
  ASSERT_NE(view->accountTab(), nullptr);
  EXPECT_EQ(view->state().email, "grace@example.com");
  // After registration the state holds the registered e-mail and name, and both passwords are
  // cleared.
  EXPECT_EQ(view->state().name, "Grace Hopper");
  EXPECT_TRUE(view->state().password.isEmpty());
  EXPECT_TRUE(view->state().confirmPassword.isEmpty());
}

TEST_F(AccountWindow, ResetSheetSendsTheUntrimmedAddressAndConfirms) {
  // The stand-in server knows the address only with its leading space.
  server.AddAccount(" spaced@example.com", "pw", "Spaced");
  open();
  click(tab(), "forgotPasswordButton");
  auto* sheet = view->forgotPasswordView();
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(child<QWidget>(sheet, "sendResetButton")->isEnabled()) << "empty";
  type(sheet, "resetEmail", "   ");
  // Three spaces enable the send button, so the reset field is not trimmed either.
  EXPECT_TRUE(child<QWidget>(sheet, "sendResetButton")->isEnabled()) << "spaces count";
  type(sheet, "resetEmail", " spaced@example.com");
  click(sheet, "sendResetButton");
  EXPECT_TRUE(sheet->isLoading());
  EXPECT_FALSE(child<QWidget>(sheet, "sendResetButton")->isEnabled());
  // While sending, only the send button is disabled. The address field stays editable.
  EXPECT_TRUE(child<QWidget>(sheet, "resetEmail")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isLoading(); }, kWaitMs));
  ASSERT_EQ(server.Requests("forgot-password").size(), 1u);
  EXPECT_EQ(sheet->errorMessage(), std::nullopt);
  EXPECT_TRUE(sheet->isEmailSent());
  EXPECT_TRUE(child<QWidget>(sheet, "resetConfirmation")->isVisibleTo(sheet));
  click(sheet, "closeConfirmationButton");
  // Closing the confirmation removes the sheet and clears showForgotPassword.
  EXPECT_EQ(view->forgotPasswordView(), nullptr);
  EXPECT_FALSE(view->state().showForgotPassword);
  click(tab(), "forgotPasswordButton");
  ASSERT_NE(view->forgotPasswordView(), nullptr);
  // Opening the sheet again builds a new one with an empty field.
  EXPECT_TRUE(child<QLineEdit>(view->forgotPasswordView(), "resetEmail")->text().isEmpty()) << "a new form";
}

// A refusal shows the server's text in the sheet; the next press takes it away before the answer;
// after the sheet closes, the sign-in form's error row shows the same text.
TEST_F(AccountWindow, ResetSheetShowsTheRefusal) {
  // The reply has HTTP status 200 but `success` false. The refusal, with its message, comes from
  // the body, not from the status.
  server.SetReply("forgot-password", {200, R"({"success":false,"message":"Slow down"})"});
  open();
  click(tab(), "forgotPasswordButton");
  auto* sheet = view->forgotPasswordView();
  type(sheet, "resetEmail", "ada@example.com");
  click(sheet, "sendResetButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isLoading(); }, kWaitMs));
  EXPECT_EQ(sheet->errorMessage(), QString("Slow down"));
  EXPECT_FALSE(sheet->isEmailSent());
  auto* row = child<QLabel>(sheet, "resetError");
  EXPECT_TRUE(row->isVisibleTo(sheet));
  EXPECT_EQ(row->text(), "Slow down");
  click(sheet, "sendResetButton");
  // The old error disappears as soon as the second request starts, before the server answers.
  EXPECT_FALSE(row->isVisibleTo(sheet)) << "cleared as the new request starts";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isLoading(); }, kWaitMs));
  // After the sheet closes, the sign-in form's error row shows the sheet's refusal text.
  click(sheet, "closeResetButton");
  ASSERT_NE(visibleErrorRow(), nullptr);
  EXPECT_EQ(visibleErrorRow()->text(), "Slow down");
}

TEST_F(AccountWindow, EditNameSheetSavesAndFails) {
  ASSERT_TRUE(signIn());
  open();
  AccountTab* account = view->accountTab();
  ASSERT_NE(account, nullptr);
  click(tab(), "editNameButton");
  auto* sheet = account->editNameSheet();
  ASSERT_NE(sheet, nullptr);
  // The sheet is prefilled by splitting the account name at its first space.
  EXPECT_EQ(sheet->firstName()->text(), "Ada");
  EXPECT_EQ(sheet->lastName()->text(), "Lovelace");
  type(sheet, "firstNameField", "");
  type(sheet, "lastNameField", "");
  EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "both empty";
  type(sheet, "lastNameField", " ");
  // A single space in one of the two fields is enough to enable saving.
  EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "a space counts";

  // A failure: the alert over the card, the sheet still open with the typed names.
  server.SetReply("updateProfile", {500, "<html>down</html>"});
  type(sheet, "firstNameField", "Augusta");
  type(sheet, "lastNameField", "King");
  // Ctrl+Return saves from the keyboard, just as the save button does.
  QTest::keyClick(sheet->firstName(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(account->isUpdatingProfile());
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !account->isUpdatingProfile(); }, kWaitMs));
  EXPECT_TRUE(account->showErrorAlert());
  // The alert shows a fixed text, not the server's reply.
  EXPECT_EQ(account->errorMessage(), "Failed to update profile");
  auto* alert = view->findChild<QWidget*>(QStringLiteral("profileErrorAlert"));
  ASSERT_NE(alert, nullptr);
  // After the failure it is the same sheet object, still showing what the user typed.
  ASSERT_EQ(account->editNameSheet(), sheet);
  EXPECT_EQ(sheet->firstName()->text(), "Augusta");
  click(alert, "okButton");
  EXPECT_FALSE(account->showErrorAlert());
  // Dismissing the alert leaves the sheet open, so the user can try again.
  EXPECT_TRUE(account->showEditNameSheet());

  // A success closes the sheet, and the row shows the new name.
  server.ClearReply("updateProfile");
  // The retry sends the names still in the sheet. The saved name is the first and last name joined
  // by one space.
  click(sheet, "saveButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !account->isUpdatingProfile(); }, kWaitMs));
  EXPECT_FALSE(account->showEditNameSheet());
  EXPECT_FALSE(account->showErrorAlert());
  EXPECT_EQ(auth().currentUser()->name, QString("Augusta King"));
  EXPECT_EQ(child<QLabel>(tab(), "usernameValue")->text(), "Augusta King");
}

// Cancel (or Esc) while a save runs closes the sheet at once; a later failure still raises the alert.
TEST_F(AccountWindow, CancelDuringASaveStillReportsTheFailure) {
  ASSERT_TRUE(signIn());
  open();
  AccountTab* account = view->accountTab();
  // startEditingName opens the sheet directly, without clicking the edit button.
  account->startEditingName();
  auto* sheet = account->editNameSheet();
  ASSERT_NE(sheet, nullptr);
  server.SetReply("updateProfile", {200, R"({"success":false,"error":"nope"})"});
  click(sheet, "saveButton");
  ASSERT_TRUE(account->isUpdatingProfile());
  // Esc during the save closes the sheet at once, while the request keeps running.
  QTest::keyClick(sheet->lastName(), Qt::Key_Escape);
  EXPECT_FALSE(account->showEditNameSheet());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !account->isUpdatingProfile(); }, kWaitMs));
  // The failure is still reported after the sheet has gone, and the sheet is not reopened.
  EXPECT_TRUE(account->showErrorAlert());
  EXPECT_FALSE(account->showEditNameSheet());
  EXPECT_EQ(account->editNameSheet(), nullptr);
}

TEST_F(AccountWindow, CloseButtonCallsTheHandler) {
  open();
  click(view.get(), "closeButton");
  EXPECT_EQ(closes, 1);
}

// splitName splits at the first space only. A leading space gives an empty first name. A double
// space leaves one space at the start of the last name. A trailing space gives an empty last name.
TEST(AccountTabText, NameSplitsAtTheFirstSpace) {
  const struct {
    QString name, first, last;
  } cases[] = {
      {"", "", ""},
      {"Ada", "Ada", ""},
      {"Ada King Lovelace", "Ada", "King Lovelace"},
      {" Ada Lovelace", "", "Ada Lovelace"},
      {"Ada  Lovelace", "Ada", " Lovelace"},
      {"Ada ", "Ada", ""},
  };
  for (const auto& c : cases) {
    const auto [first, last] = AccountTab::splitName(c.name);
    EXPECT_EQ(first, c.first) << c.name.toStdString();
    EXPECT_EQ(last, c.last) << c.name.toStdString();
  }
}

TEST(AccountTabText, DatesAreArabicWithoutTime) {
  // The default locale is set to US English, yet the text must contain the Arabic-Indic digits for
  // the day and the year. This shows that formatDate picks its own locale. The default set here
  // stays in force for the rest of the process.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString text = AccountTab::formatDate(QDateTime(QDate(2025, 3, 14), QTime(12, 0)));
  EXPECT_TRUE(text.contains(QStringLiteral("١٤"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("٢٠٢٥"))) << text.toStdString();
  // No colon means the time of day is left out.
  EXPECT_FALSE(text.contains(QLatin1Char(':')));
  // An invalid QDateTime gives the fallback text.
  EXPECT_EQ(AccountTab::formatDate(QDateTime()), "Not Specified");
}

// "Account..." of the Dravolin menu lays the card over the main window; its close button hides it.
// A program without account services shows the forms disabled.
class AccountCommand : public WindowTest {};

TEST_F(AccountCommand, OpensAndClosesTheCard) {
  ui::MainWindow& w = open();
  // The command is looked up by its object name, and its text is checked as well.
  QAction* action = w.findChild<QAction*>(QStringLiteral("accountAction"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Account...");
  action->trigger();
  EXPECT_TRUE(content().showAccountWindow());
  auto* shown = layer("accountWindow");
  ASSERT_NE(shown, nullptr);
  auto* card = qobject_cast<AccountWindowView*>(shown->content());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->cardRect().width(), AccountWindowView::kWidth);
  // This fixture gives the card no account server, so the sign-in button is disabled, as in
  // WithoutAServerTheFormsAreDisabled.
  EXPECT_FALSE(child<QWidget>(card, "signInButton")->isEnabled());
  card->findChild<QAbstractButton*>(QStringLiteral("closeButton"))->click();
  EXPECT_FALSE(content().showAccountWindow());
}

// The form keeps the same margin from the card's right edge as from its left one.
TEST_F(AccountCommand, FormKeepsEqualSideMargins) {
  open();
  // Shows the card by setting the flag directly. Processing events lets the layer and its layout
  // appear before anything is measured.
  content().setShowAccountWindow(true);
  QApplication::processEvents();
  auto* card = qobject_cast<AccountWindowView*>(layer("accountWindow")->content());
  ASSERT_NE(card, nullptr);
  const QRectF edges = card->cardRect();
  for (const char* name : {"authSelector", "loginEmail", "signInButton"}) {
    auto* widget = child<QWidget>(card, name);
    ASSERT_NE(widget, nullptr) << name;
    const QRect place(widget->mapTo(card, QPoint(0, 0)), widget->size());
    const qreal left = place.x() - edges.x();
    const qreal right = edges.x() + edges.width() - (place.x() + place.width());
    // Each of the three widgets must sit at least 16 pixels in from the card's left edge, with the
    // same distance to the right edge.
    EXPECT_GE(left, 16) << name;
    EXPECT_EQ(left, right) << name;
  }
}

// In a short window the card keeps inside it and its content area gets shorter.
TEST_F(AccountCommand, ShortWindowShrinksTheContentArea) {
  ui::MainWindow& w = open();
  // A 530-pixel-high window is meant to be too short for the card at full height. The card must
  // then fit in the content height.
  w.resize(660, 530);
  content().setShowAccountWindow(true);
  QApplication::processEvents();
  auto* card = qobject_cast<AccountWindowView*>(layer("accountWindow")->content());
  ASSERT_NE(card, nullptr);
  EXPECT_LE(card->height(), content().height());
  auto* area = child<QWidget>(card, "contentArea");
  // The content area gives way only in height. Its width stays at kContentSide.
  EXPECT_LT(area->height(), AccountWindowView::kContentSide);
  EXPECT_EQ(area->width(), AccountWindowView::kContentSide);
}

}  // namespace
