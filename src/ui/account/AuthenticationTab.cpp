/*
 * Builds the account window's sign-in and registration panel and keeps it in step with a shared
 * AccountFormState and the authentication manager. Typing writes each field's text straight into
 * the state and then calls refresh. Refresh pushes the state back into every field, shows the
 * selected form, and sets the enabled, loading and error states. The manager's changed signal also
 * lands in refresh. The constructor must build every control before its first refresh, because
 * refresh dereferences them all. The sign-in and create handlers recheck the state before they
 * call the manager; the social button needs only a manager.
 */
#include "ui/account/AuthenticationTab.h"

#include "account/AccountSettings.h"
#include "account/AuthenticationManager.h"
#include "ui/account/AccountControls.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/MessageCard.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace ui {
namespace {

using AuthViewType = AccountFormState::AuthViewType;

// The title: "Dravolin" in 24 bold, white fading to white at 80 % downwards.
class LogoSection : public QWidget {
 public:
  // The fixed vertical policy keeps the title exactly one line of this font high.
  explicit LogoSection(QWidget* parent) : QWidget(parent) {
    setFont(kit::systemFont(24, QFont::Bold, kit::FontDesign::rounded));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // Adds 4 pixels to the text's advance width; the height is one line of the font.
    return QSize(metrics.horizontalAdvance(title()) + 4, metrics.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    QRectF text(0, 0, metrics.horizontalAdvance(title()), metrics.height());
    // The text box is measured at its natural size and then centred in the widget, so any extra
    // width or height is split evenly on both sides.
    text.moveCenter(QRectF(rect()).center());
    QPainterPath path;
    // addText takes a baseline point, hence top plus ascent. The text is filled as a path, so one
    // gradient spans all the glyphs.
    path.addText(text.left(), text.top() + metrics.ascent(), font(), title());
    painter.fillPath(path, kit::verticalGradient(text, {Qt::white, QColor(255, 255, 255, 204)}));
  }

 private:
  static QString title() { return QObject::tr("Dravolin"); }
};

// The two segments "Sign In" and "Sign Up" in a rounded track.
class AuthSelector : public QWidget {
 public:
  // `choose` gets the clicked segment. The selector never moves its own highlight; the highlight
  // changes only when the owner calls setCurrent.
  AuthSelector(AuthViewType current, std::function<void(AuthViewType)> choose, QWidget* parent)
      : QWidget(parent), current_(current), choose_(std::move(choose)) {
    setFont(kit::systemFont(14, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
  }
  void setCurrent(AuthViewType view) {
    current_ = view;
    update();
  }
  // Height is one font line plus 4 for the 2-pixel inset on each side and 16 of padding. 300 is
  // only the preferred width, and the expanding policy lets the selector grow.
  QSize sizeHint() const override { return QSize(300, QFontMetrics(font()).height() + 4 + 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPlate(painter, rect(), 10, QColor(255, 255, 255, 20), QColor(255, 255, 255, 38));
    const QStringList titles{QObject::tr("Sign In"), QObject::tr("Sign Up")};
    painter.setFont(font());
    for (int i = 0; i < 2; ++i) {
      const QRectF segment = segmentRect(i);
      // Segment index i is compared with the enum value, which relies on login being 0 and
      // registration 1, the order declared in AccountFormState.
      const bool selected = static_cast<int>(current_) == i;
      if (selected) painter.fillPath(kit::roundedRect(segment, 8), withOpacity(SystemColor::blue(), 0.3));
      painter.setPen(selected ? QColor(Qt::white) : QColor(255, 255, 255, 153));
      painter.drawText(segment, Qt::AlignCenter, titles[i]);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    for (int i = 0; i < 2; ++i) {
      // A release inside a segment reports it even if it is already current. A release on the
      // 2-pixel inset, outside both segments, does nothing.
      if (segmentRect(i).contains(event->position())) choose_(static_cast<AuthViewType>(i));
    }
  }

 private:
  QRectF segmentRect(int i) const {
    // Splits the width left after a 2-pixel inset on each side into two halves. At width 300, half
    // is 148, so segment 0 spans x 2 to 150 and segment 1 spans 150 to 298, both inset 2 pixels
    // top and bottom.
    const qreal half = (width() - 4) / 2.0;
    return QRectF(2 + i * half, 2, half, height() - 4);
  }
  AuthViewType current_;
  std::function<void(AuthViewType)> choose_;
};

// The Google button: a badge with a blue "G", then the word in Google's colours, on black.
class GoogleButton : public QAbstractButton {
 public:
  explicit GoogleButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("googleButton"));
    setText(QStringLiteral("Google"));
    setCursor(Qt::PointingHandCursor);
    // TabFocus only: the keyboard can reach the button, but a mouse click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return QSize(200, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plate turns from black to a dark gray while the button is pressed.
    paintPlate(painter, rect(), 8, isDown() ? QColor(28, 28, 30) : QColor(Qt::black),
               withOpacity(SystemColor::gray(), 0.3));
    const QFont letters = kit::systemFont(12, QFont::Medium);
    const QFontMetrics metrics(letters);
    const QString word = text();
    const QList<QColor> colors{SystemColor::blue(), SystemColor::red(),   SystemColor::yellow(),
                               SystemColor::blue(), SystemColor::green(), SystemColor::red()};
    const qreal wordWidth = metrics.horizontalAdvance(word);
    // Badge, 6-pixel gap and word are laid out as one block and centred. At width 200 with a
    // 44-pixel word, the total is 66 and the block starts at x 67.
    const qreal total = 16 + 6 + wordWidth;
    qreal x = (width() - total) / 2.0;
    const qreal mid = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QRectF badge(x, mid - 8, 16, 16);
    painter.drawEllipse(badge);
    painter.setFont(kit::systemFont(10, QFont::Bold));
    painter.setPen(SystemColor::blue());
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral("G"));
    // Steps past the 16-pixel badge and the 6-pixel gap.
    x += 22;
    painter.setFont(letters);
    // Centres the glyphs vertically. With ascent 12 and descent 3, the baseline sits 4.5 pixels
    // below the middle.
    const qreal baseline = mid + (metrics.ascent() - metrics.descent()) / 2.0;
    for (int i = 0; i < word.size(); ++i) {
      // Each character takes the next colour in turn. With the six-letter text every letter gets
      // its own colour; a longer text would start the cycle again.
      painter.setPen(colors[i % colors.size()]);
      painter.drawText(QPointF(x, baseline), word.mid(i, 1));
      // Advances by each character's own width, so the separately drawn letters line up as one
      // word.
      x += metrics.horizontalAdvance(word.mid(i, 1));
    }
  }
};

// Both forms get an error row of the same look, and refresh shows and fills the two together.
MessageRow* makeErrorRow(QWidget* parent) {
  auto* row = new MessageRow(MessageRow::Type::error, kit::systemFont(11, QFont::Medium), 6, QMargins(10, 6, 10, 6),
                             parent);
  row->setObjectName(QStringLiteral("errorRow"));
  return row;
}

// Keeps a field and a text of the state together.
void bind(AccountTextField* field, QString& text, const QString& name, const std::function<void()>& changed) {
  // The field starts with the state's text. Only textEdited writes back, and Qt emits it for user
  // edits but not for setText, so refresh's setText calls cannot loop back into the state. The
  // lambda holds a reference to the state string, which must outlive the field.
  field->field()->setObjectName(name);
  field->field()->setText(text);
  QObject::connect(field->field(), &QLineEdit::textEdited, field, [&text, changed](const QString& now) {
    text = now;
    changed();
  });
}

void showText(AccountTextField* field, const QString& text) {
  // Writes only when the text differs, so a field being typed in keeps its cursor and selection
  // instead of being reset by setText.
  if (field->field()->text() != text) field->field()->setText(text);
}

}  // namespace

// A running request blocks sign-in: with email and password filled in but loading true, the result
// is false.
bool AccountFormState::canSignIn(bool loading) const { return !loading && !email.isEmpty() && !password.isEmpty(); }

bool AccountFormState::canCreateAccount(bool loading) const {
  // Example: name, email and password "abc" with confirmation "abc " fail on the comparison even
  // though every text is non-empty.
  return !loading && !name.isEmpty() && !email.isEmpty() && !password.isEmpty() && !confirmPassword.isEmpty() &&
         password == confirmPassword;
}

AuthenticationTab::AuthenticationTab(AccountFormState& state, ::account::AuthenticationManager* auth, bool configured,
                                     const kit::AnimationSwitch& performance, std::function<void()> forgotPassword,
                                     QWidget* parent)
    : QWidget(parent), state_(state), auth_(auth), configured_(configured && auth), forgotPassword_(std::move(forgotPassword)) {
  setObjectName(QStringLiteral("authenticationTab"));
  auto* layout = plainColumn(this, 16);
  // Never squeezed: what does not fit scrolls.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  layout->addWidget(new LogoSection(this));
  layout->addWidget(makeSelector());
  // Both forms share one container in the column, and refresh hides whichever one is not selected.
  auto* forms = new QWidget(this);
  auto* formsLayout = plainColumn(forms, 12);
  formsLayout->addWidget(makeLoginForm(performance));
  formsLayout->addWidget(makeRegisterForm(performance));
  layout->addWidget(forms);
  layout->addWidget(makeSocialSection());
  // The trailing stretch keeps the content at the top when the tab is taller than it needs to be.
  layout->addStretch(1);
  // Manager changes, such as loading starting or ending or a new error, re-run refresh. Without a
  // manager, the tab refreshes only on its own edits and view switches.
  if (auth_) connect(auth_, &::account::AuthenticationManager::changed, this, &AuthenticationTab::refresh);
  // This first refresh must come after every control exists, because it touches all of them.
  refresh();
}

QWidget* AuthenticationTab::makeSelector() {
  // A click goes through select, which updates the state. The selector's highlight follows only
  // when refresh calls setCurrent.
  auto* selector = new AuthSelector(state_.currentView, [this](AuthViewType view) { select(view); }, this);
  selector->setObjectName(QStringLiteral("authSelector"));
  // Kept as a plain QWidget pointer; refresh casts it back to AuthSelector.
  selector_ = selector;
  return selector;
}

QWidget* AuthenticationTab::makeLoginForm(const kit::AnimationSwitch& performance) {
  auto* form = new QWidget(this);
  form->setObjectName(QStringLiteral("loginForm"));
  auto* layout = plainColumn(form, 12);
  // Every edit re-runs refresh, which copies the new text into the other form's matching field and
  // re-evaluates both buttons.
  auto changed = [this] { refresh(); };
  loginEmail_ = new AccountTextField(QStringLiteral("Email"), QStringLiteral("Enter your email"), false, form);
  // Email and password are bound to the same state strings as the registration form's, so they
  // carry over when switching views.
  bind(loginEmail_, state_.email, QStringLiteral("loginEmail"), changed);
  loginPassword_ = new AccountTextField(QStringLiteral("Password"), QStringLiteral("Enter your password"), true, form);
  bind(loginPassword_, state_.password, QStringLiteral("loginPassword"), changed);
  signInButton_ = new GradientButton(tr("Sign In"), SystemColor::blue(), SystemColor::cyan(), 36, 8,
                                     kit::systemFont(14, QFont::DemiBold), performance, form);
  signInButton_->setObjectName(QStringLiteral("signInButton"));
  connect(signInButton_, &QAbstractButton::clicked, this, &AuthenticationTab::signIn);
  // Return in the password field signs in only when the button could be clicked, and signIn
  // re-checks the state itself anyway.
  connect(loginPassword_->field(), &QLineEdit::returnPressed, this, [this] {
    if (signInButton_->isEnabled()) signIn();
  });
  loginError_ = makeErrorRow(form);
  forgotButton_ = new TextButton(tr("Forgot Password?"), kit::systemFont(12, QFont::Medium), SystemColor::cyan(), form);
  forgotButton_->setObjectName(QStringLiteral("forgotPasswordButton"));
  connect(forgotButton_, &QAbstractButton::clicked, this, [this] {
    // Without a callback, the link does nothing when clicked.
    if (forgotPassword_) forgotPassword_();
  });
  layout->addWidget(loginEmail_);
  layout->addWidget(loginPassword_);
  layout->addWidget(signInButton_);
  layout->addWidget(loginError_);
  layout->addWidget(forgotButton_, 0, Qt::AlignHCenter);
  loginForm_ = form;
  return form;
}

QWidget* AuthenticationTab::makeRegisterForm(const kit::AnimationSwitch& performance) {
  auto* form = new QWidget(this);
  form->setObjectName(QStringLiteral("registerForm"));
  auto* layout = plainColumn(form, 12);
  auto changed = [this] { refresh(); };
  registerName_ = new AccountTextField(QStringLiteral("Full Name"), QStringLiteral("Enter your full name"), false, form);
  bind(registerName_, state_.name, QStringLiteral("registerName"), changed);
  registerEmail_ = new AccountTextField(QStringLiteral("Email"), QStringLiteral("Enter your email"), false, form);
  bind(registerEmail_, state_.email, QStringLiteral("registerEmail"), changed);
  registerPassword_ = new AccountTextField(QStringLiteral("Password"), QStringLiteral("Enter your password"), true, form);
  bind(registerPassword_, state_.password, QStringLiteral("registerPassword"), changed);
  registerConfirm_ =
      new AccountTextField(QStringLiteral("Confirm Password"), QStringLiteral("Confirm your password"), true, form);
  bind(registerConfirm_, state_.confirmPassword, QStringLiteral("registerConfirmPassword"), changed);
  createButton_ = new GradientButton(tr("Create Account"), SystemColor::blue(), withOpacity(SystemColor::blue(), 0.8),
                                     36, 8, kit::systemFont(14, QFont::DemiBold), performance, form);
  createButton_->setObjectName(QStringLiteral("createAccountButton"));
  connect(createButton_, &QAbstractButton::clicked, this, &AuthenticationTab::createAccount);
  registerError_ = makeErrorRow(form);
  for (auto* field : {registerName_, registerEmail_, registerPassword_, registerConfirm_}) layout->addWidget(field);
  layout->addWidget(createButton_);
  layout->addWidget(registerError_);
  registerForm_ = form;
  return form;
}

QWidget* AuthenticationTab::makeSocialSection() {
  auto* section = new QWidget(this);
  auto* layout = plainColumn(section, 12);
  auto* divider = new QWidget(section);
  auto* row = new QHBoxLayout(divider);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Each call makes a new 1-pixel line. autoFillBackground is needed for the palette's Window
  // colour to be painted at all.
  auto line = [divider] {
    auto* l = new QWidget(divider);
    l->setFixedHeight(1);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(255, 255, 255, 51));
    l->setPalette(p);
    return l;
  };
  auto* text = kit::makeLabel(tr("Or continue with"), kit::systemFont(12, QFont::Medium), QColor(255, 255, 255, 153), divider);
  text->setContentsMargins(12, 0, 12, 0);
  // Both lines take stretch 1 on either side of the label, so they split the leftover width
  // equally and the label stays centred.
  row->addWidget(line(), 1, Qt::AlignVCenter);
  row->addWidget(text);
  row->addWidget(line(), 1, Qt::AlignVCenter);
  layout->addWidget(divider);
  auto* google = new GoogleButton(section);
  // Refresh never touches this button, so it stays enabled even when the forms are disabled.
  connect(google, &QAbstractButton::clicked, this, &AuthenticationTab::signInWithGoogle);
  layout->addWidget(google);
  return section;
}

void AuthenticationTab::select(AuthViewType view) {
  // Only the state changes here; refresh then swaps the visible form and moves the selector's
  // highlight.
  state_.currentView = view;
  refresh();
}

void AuthenticationTab::refresh() {
  // Without a manager, there is never a loading state.
  const bool loading = auth_ && auth_->isLoading();
  const bool login = state_.currentView == AuthViewType::login;
  static_cast<AuthSelector*>(selector_)->setCurrent(state_.currentView);
  loginForm_->setVisible(login);
  registerForm_->setVisible(!login);
  // Every field is rewritten from the state each time, which is how the shared email and password
  // reach the other form.
  showText(loginEmail_, state_.email);
  showText(loginPassword_, state_.password);
  showText(registerName_, state_.name);
  showText(registerEmail_, state_.email);
  showText(registerPassword_, state_.password);
  showText(registerConfirm_, state_.confirmPassword);
  for (QWidget* w : {static_cast<QWidget*>(loginEmail_), static_cast<QWidget*>(loginPassword_),
                     static_cast<QWidget*>(registerName_), static_cast<QWidget*>(registerEmail_),
                     static_cast<QWidget*>(registerPassword_), static_cast<QWidget*>(registerConfirm_),
                     static_cast<QWidget*>(forgotButton_)}) {
    // Text fields and the forgot-password link follow configuration only, so they stay editable
    // while a request is loading.
    w->setEnabled(configured_);
  }
  signInButton_->setLoading(loading);
  createButton_->setLoading(loading);
  // On top of configuration, the buttons need valid input and no running request.
  signInButton_->setEnabled(configured_ && state_.canSignIn(loading));
  createButton_->setEnabled(configured_ && state_.canCreateAccount(loading));
  // The manager's own text; without a server, what keeps the forms disabled.
  std::optional<QString> error;
  // A manager error takes precedence, and the not-configured text appears only when there is no
  // such error.
  if (auth_ && auth_->errorMessage()) error = *auth_->errorMessage();
  if (!configured_ && !error) error = QString::fromLatin1(::account::AccountSettings::kServerNotConfigured);
  // Both rows get the same message, whichever form is visible. An empty text is set while hidden,
  // so no stale message remains.
  for (MessageRow* row : {loginError_, registerError_}) {
    row->setVisible(error.has_value());
    row->setMessage(error.value_or(QString()));
  }
}

void AuthenticationTab::signIn() {
  // Re-checks the button's rule, because this is also reached from Return in the password field.
  if (!auth_ || !state_.canSignIn(auth_->isLoading())) return;
  auth_->login(state_.email, state_.password);
}

void AuthenticationTab::createAccount() {
  if (!auth_ || !state_.canCreateAccount(auth_->isLoading())) return;
  // The manager takes email, password, then name, in that order.
  auth_->registerUser(state_.email, state_.password, state_.name);
}

void AuthenticationTab::signInWithGoogle() {
  // No input check here: only a missing manager stops the call.
  if (auth_) auth_->loginWithGoogle();
}

}  // namespace ui
