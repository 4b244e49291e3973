/*
 * Builds the password-reset sheet and drives its single request. The sheet keeps its own email,
 * loading, error and sent values. Every change to them goes through refresh, which switches
 * between the form and the confirmation and sets the field, send button and error row from those
 * values. sendResetEmail starts the manager's forgotPassword and reads the outcome from the
 * manager's errorMessage when the callback runs. showState sets the same values directly, without
 * any request.
 */
#include "ui/account/ForgotPasswordView.h"

#include "account/AccountSettings.h"
#include "account/AuthenticationManager.h"
#include "ui/kit/Button.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/MessageCard.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace ui {
namespace {

// The sheet's e-mail field: 16 across and 12 down inside a gray plate outlined in gray.
class ModernLineEdit : public QLineEdit {
 public:
  explicit ModernLineEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // Leaves 16 pixels between the text and each side of the plate.
    setTextMargins(16, 0, 16, 0);
    setFont(AccountFont::subheadline());
    QPalette p = palette();
    // A transparent base lets the plate painted in paintEvent show behind the text.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, SystemColor::primary());
    p.setColor(QPalette::PlaceholderText, SystemColor::tertiary());
    setPalette(p);
  }
  // Height is one font line plus 12 above and 12 below.
  QSize sizeHint() const override { return QSize(200, QFontMetrics(font()).height() + 24); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      paintPlate(painter, rect(), 10, withOpacity(SystemColor::gray(), 0.1), withOpacity(SystemColor::gray(), 0.3));
    }
    QLineEdit::paintEvent(event);
  }
};

// "Close" of the form: secondary text on gray at 0.1, 44 high.
class CloseButton : public QAbstractButton {
 public:
  explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
    setText(QObject::tr("Close"));
    setFont(kit::systemFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return QSize(120, 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // When pressed, the background goes from 0.1 to 0.2 opacity.
    painter.fillPath(kit::roundedRect(QRectF(rect()), 12), withOpacity(SystemColor::gray(), isDown() ? 0.2 : 0.1));
    painter.setPen(SystemColor::secondary());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

QLabel* centred(QLabel* label) {
  label->setAlignment(Qt::AlignCenter);
  // Word wrap lets the longer header lines break within the fixed sheet width.
  label->setWordWrap(true);
  return label;
}

}  // namespace

ForgotPasswordView::ForgotPasswordView(::account::AuthenticationManager* auth, const kit::AnimationSwitch& performance,
                                       std::function<void()> onClose, QWidget* parent)
    : SheetPanel(parent), auth_(auth), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("forgotPasswordView"));
  // Equal minimum and maximum widths fix the sheet at 420 pixels.
  setMaximumWidth(420);
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  // 40 across; a little less down, so that the sheet fits over the card without scrolling.
  layout->setContentsMargins(40, 28, 40, 28);
  layout->setSpacing(32);

  auto* header = new QWidget(this);
  auto* headerLayout = plainColumn(header, 12);
  headerLayout->addWidget(centred(kit::makeLabel(tr("Dravolin"), AccountFont::largeTitle(), SystemColor::primary(), header)));
  headerLayout->addWidget(centred(kit::makeLabel(tr("Reset your password"), AccountFont::title3(), SystemColor::primary(), header)));
  headerLayout->addWidget(centred(kit::makeLabel(tr("Enter your email to receive reset instructions"),
                                                 AccountFont::subheadline(), SystemColor::secondary(), header)));
  layout->addWidget(header);

  form_ = new QWidget(this);
  auto* formLayout = plainColumn(form_, 20);
  auto* emailBox = new QWidget(form_);
  auto* emailLayout = plainColumn(emailBox, 6);
  emailLayout->addWidget(kit::makeLabel(QStringLiteral("Email"), kit::systemFont(11, QFont::Medium), SystemColor::primary(), emailBox));
  field_ = new ModernLineEdit(emailBox);
  field_->setObjectName(QStringLiteral("resetEmail"));
  field_->setPlaceholderText(QStringLiteral("Enter your email"));
  // Only user edits update email_; refresh then enables Send as soon as the text is non-empty.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    email_ = text;
    refresh();
  });
  emailLayout->addWidget(field_);
  formLayout->addWidget(emailBox);
  send_ = new GradientButton(tr("Send Reset Email"), SystemColor::blue(), withOpacity(SystemColor::blue(), 0.8), 50, 12,
                             kit::systemFont(13, QFont::DemiBold), performance, form_);
  send_->setObjectName(QStringLiteral("sendResetButton"));
  connect(send_, &QAbstractButton::clicked, this, &ForgotPasswordView::sendResetEmail);
  addShadow(send_, withOpacity(SystemColor::blue(), 0.3), 8, QPointF(0, 4), 12);
  formLayout->addWidget(send_);
  auto* close = new CloseButton(form_);
  close->setObjectName(QStringLiteral("closeResetButton"));
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  formLayout->addWidget(close);
  // The error row sits inside the form, below Close, so it hides along with the form once the
  // email is sent.
  error_ = new MessageRow(MessageRow::Type::error, AccountFont::subheadline(), 8, QMargins(20, 12, 20, 12), form_);
  error_->setObjectName(QStringLiteral("resetError"));
  error_->setAlignment(Qt::AlignCenter);
  formLayout->addWidget(error_);
  layout->addWidget(form_);

  // The confirmation goes into the same column, and refresh keeps exactly one of it and the form
  // visible.
  confirmation_ = new QWidget(this);
  confirmation_->setObjectName(QStringLiteral("resetConfirmation"));
  auto* sentLayout = plainColumn(confirmation_, 16);
  sentLayout->addWidget(new kit::SymbolView(QStringLiteral("checkmark.circle.fill"), 48, SystemColor::green(), confirmation_), 0,
                        Qt::AlignHCenter);
  sentLayout->addWidget(centred(kit::makeLabel(tr("Email Sent!"), AccountFont::headline(), SystemColor::primary(), confirmation_)));
  sentLayout->addWidget(centred(kit::makeLabel(tr("Check your email for password reset instructions."),
                                               AccountFont::subheadline(), SystemColor::secondary(), confirmation_)));
  auto* done = new kit::Button(tr("Close"), kit::Button::Role::primary, confirmation_);
  done->setObjectName(QStringLiteral("closeConfirmationButton"));
  connect(done, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  sentLayout->addWidget(done, 0, Qt::AlignHCenter);
  layout->addWidget(confirmation_);
  // Because email_ starts empty, the first refresh hides the confirmation and disables Send.
  refresh();
}

void ForgotPasswordView::sendResetEmail() {
  // Ignores calls while a request is running or when there is no email. Both match the button's
  // enabled rule, so this matters only for direct calls.
  if (isLoading_ || email_.isEmpty()) return;
  isLoading_ = true;
  errorMessage_.reset();
  // Clearing the error and refreshing before the request shows the loading state at once and hides
  // any earlier message.
  refresh();
  // Without a manager, the attempt ends at once with the not-configured message, and the sheet
  // stays on the form.
  if (!auth_) {
    errorMessage_ = QString::fromLatin1(::account::AccountSettings::kServerNotConfigured);
    isLoading_ = false;
    refresh();
    return;
  }
  // The callback may run after the sheet is destroyed; the QPointer then reads null and the
  // callback returns without touching it.
  QPointer<ForgotPasswordView> self(this);
  auth_->forgotPassword(email_, [self] {
    if (!self) return;
    // The outcome is read from the manager's error at callback time. An error keeps the form and
    // shows the message; no error switches to the confirmation.
    const auto& error = self->auth_->errorMessage();
    if (error) {
      self->errorMessage_ = *error;
    } else {
      self->isEmailSent_ = true;
    }
    self->isLoading_ = false;
    self->refresh();
  });
}

// Sets all four values at once and refreshes, without checking them against each other or calling
// the manager.
void ForgotPasswordView::showState(const QString& email, bool loading, const std::optional<QString>& error, bool sent) {
  email_ = email;
  isLoading_ = loading;
  errorMessage_ = error;
  isEmailSent_ = sent;
  refresh();
}

void ForgotPasswordView::refresh() {
  form_->setVisible(!isEmailSent_);
  confirmation_->setVisible(isEmailSent_);
  // Writes only on a difference, so typing keeps the cursor where it is.
  if (field_->text() != email_) field_->setText(email_);
  send_->setLoading(isLoading_);
  send_->setEnabled(!isLoading_ && !email_.isEmpty());
  error_->setVisible(errorMessage_.has_value());
  error_->setMessage(errorMessage_.value_or(QString()));
  update();
}

}  // namespace ui
