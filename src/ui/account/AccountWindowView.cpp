/*
 * Builds the account window's card: a close row, a title and a fixed-width content area whose
 * scroll area holds either the sign-in and registration tab or the account tab. The constructor
 * fixes the width and the largest height, records whether the manager is signed in and shows the
 * matching tab. followManager then swaps the content through showContent each time the signed-in
 * state flips, and clears the kept passwords when it turns to signed in. The password-reset sheet
 * opens and closes through setShowForgotPassword, which also records it in the form state. A
 * filter on the scroll bar narrows the right padding while the bar is shown.
 */
#include "ui/account/AccountWindowView.h"

#include "account/AuthenticationManager.h"
#include "platform/Log.h"
#include "ui/account/AccountControls.h"
#include "ui/account/AccountTab.h"
#include "ui/account/ForgotPasswordView.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

constexpr int kContentPadding = 16;  // between the card's sides and its content

kit::CardStyle cardStyle(bool shadow) {
  kit::CardStyle style;
  style.radius = 20;
  QLinearGradient gradient(0, 0, 1, 1);
  // Bounding-box mode stretches the 0..1 coordinates over the card, so the gradient always runs
  // corner to corner whatever the card's size.
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0.0, QColor::fromRgbF(0.05f, 0.05f, 0.10f));
  gradient.setColorAt(0.5, QColor::fromRgbF(0.10f, 0.10f, 0.15f));
  gradient.setColorAt(1.0, QColor::fromRgbF(0.08f, 0.08f, 0.12f));
  style.fill = gradient;
  style.stroke = Qt::transparent;
  style.strokeWidth = 0;
  // Without a shadow the colour is transparent; the same offset and radius are still set.
  style.shadow = shadow ? QColor(0, 0, 0, 26) : Qt::transparent;
  style.shadowRadius = 20;
  style.shadowOffset = QPointF(0, 10);
  return style;
}

// The close button: the symbol in white at 90 % on a small circle of the thin material.
class CloseCircle : public QAbstractButton {
 public:
  explicit CloseCircle(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("closeButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(24, 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Material::ultraThin());
    painter.drawEllipse(QRectF(rect()));
    // The symbol is inset 1 pixel from the circle; pressed, its alpha drops from 230 to 150.
    kit::drawSymbol(painter, QStringLiteral("xmark.circle.fill"), QRectF(rect()).adjusted(1, 1, -1, -1),
                    QColor(255, 255, 255, isDown() ? 150 : 230));
  }
};

}  // namespace

AccountWindowView::AccountWindowView(Options options, const kit::AnimationSwitch& performance, QWidget* parent)
    : kit::CardFrame(cardStyle(options.shadow), parent), options_(std::move(options)), performance_(performance) {
  setObjectName(QStringLiteral("accountWindow"));
  // Without a manager, "configured" is forced off, so the forms never act as if a server were
  // there.
  if (!options_.auth) options_.configured = false;
  auto* layout = new QVBoxLayout(this);
  // The rows span the card itself (the frame's margins are the shadow's room): the content area's
  // own padding is all there is between the forms and the card's edges, the same on both sides.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* closeRow = new QHBoxLayout;
  closeRow->setContentsMargins(0, 10, 10, 0);
  closeRow->addStretch(1);
  auto* closeButton = new CloseCircle(this);
  connect(closeButton, &QAbstractButton::clicked, this, &AccountWindowView::close);
  closeRow->addWidget(closeButton);
  layout->addLayout(closeRow);

  auto* title = kit::makeLabel(tr("Dravolin"), kit::systemFont(17, QFont::Bold), Qt::white, this);
  title->setContentsMargins(16, 0, 16, 12);
  layout->addWidget(title);

  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("contentArea"));
  content->setFixedWidth(kContentSide);
  content->setMaximumHeight(kContentSide);
  content->setMinimumHeight(80);
  content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  contentLayout_ = new QVBoxLayout(content);
  contentLayout_->setContentsMargins(kContentPadding, 12, kContentPadding, 12);
  scroll_ = makeClearScrollArea(content);
  // While the content scrolls, its scroller takes its width from the right padding rather than
  // from the content, which keeps the same margins on both sides.
  scroll_->verticalScrollBar()->installEventFilter(this);
  contentLayout_->addWidget(scroll_);
  layout->addWidget(content, 1);
  // The card's width plus the shadow's room on each side: with 20 on each side, 450 + 20 + 20 =
  // 490.
  setFixedWidth(kWidth + shadowRoom().left() + shadowRoom().right());
  // The natural height: the two rows over the whole content area; less scrolls the content.
  layout->activate();
  // The rows' height without the content area, plus its full side: with the rows at 70, the
  // largest height is 70 + 450 = 520.
  setMaximumHeight(layout->sizeHint().height() - content->sizeHint().height() + kContentSide);

  if (options_.auth) {
    wasAuthenticated_ = options_.auth->isAuthenticated();
    connect(options_.auth, &::account::AuthenticationManager::changed, this, &AccountWindowView::followManager);
  }
  // Without a manager wasAuthenticated_ stays false, so the forms are shown.
  showingAccount_ = wasAuthenticated_;
  showContent();
}

AccountWindowView::~AccountWindowView() = default;

ForgotPasswordView* AccountWindowView::forgotPasswordView() const {
  return forgotSheet_ ? static_cast<ForgotPasswordView*>(forgotSheet_->panel()) : nullptr;
}

void AccountWindowView::close() {
  if (options_.onClose) options_.onClose();
}

void AccountWindowView::showEvent(QShowEvent* event) {
  kit::CardFrame::showEvent(event);
  // The size is logged on the first show only.
  if (logged_) return;
  logged_ = true;
  const QSize card = cardRect().size().toSize();
  platform::dlog(QStringLiteral("👤 Account window shown with size: ") + QString::number(card.width()) +
                 QStringLiteral(" x ") + QString::number(card.height()));
}

bool AccountWindowView::eventFilter(QObject* watched, QEvent* event) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (watched == bar && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    // Shown, the right padding gives up the bar's width, never below 0: a bar 8 wide leaves 16 - 8
    // = 8. Hidden, the padding returns to 16.
    const int right = kContentPadding - (event->type() == QEvent::Show ? bar->sizeHint().width() : 0);
    contentLayout_->setContentsMargins(kContentPadding, 12, std::max(0, right), 12);
  }
  return kit::CardFrame::eventFilter(watched, event);
}

void AccountWindowView::followManager() {
  const bool authenticated = options_.auth->isAuthenticated();
  // A sign-in or a registration that succeeded leaves no password behind.
  if (authenticated && !wasAuthenticated_) {
    state_.password.clear();
    state_.confirmPassword.clear();
  }
  wasAuthenticated_ = authenticated;
  // The content is rebuilt only when the state flips, so the forms are not recreated on every
  // change the manager reports.
  if (authenticated != showingAccount_) {
    showingAccount_ = authenticated;
    showContent();
  }
}

void AccountWindowView::showContent() {
  // deleteLater, because this can run from a signal sent inside the old tab, such as its logout
  // click; the pointers are cleared now, since they would stay set until the deletion.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  authenticationTab_.clear();
  accountTab_.clear();
  if (showingAccount_) {
    // The reset sheet is closed once someone is signed in.
    setShowForgotPassword(false);
    accountTab_ = new AccountTab(*options_.auth, performance_, this);
    scroll_->setWidget(accountTab_);
    accountTab_->setAutoFillBackground(false);
  } else {
    authenticationTab_ = new AuthenticationTab(state_, options_.auth, options_.configured, performance_,
                                               [this] { setShowForgotPassword(true); });
    scroll_->setWidget(authenticationTab_);
    authenticationTab_->setAutoFillBackground(false);
  }
}

void AccountWindowView::setShowForgotPassword(bool shown) {
  state_.showForgotPassword = shown;
  if (shown && !forgotSheet_) {
    auto* view = new ForgotPasswordView(options_.auth, performance_, [this] { setShowForgotPassword(false); });
    forgotSheet_ = new CardSheet(view, this);
    forgotSheet_->onEscape = [this] { setShowForgotPassword(false); };
    view->setFocus();
  } else if (!shown && forgotSheet_) {
    // Hidden at once, deleted later, since the close can come from a click inside the sheet.
    forgotSheet_->hide();
    forgotSheet_->deleteLater();
    forgotSheet_.clear();
    // A failed reset leaves its message in the manager; the form shows it now.
    if (authenticationTab_) authenticationTab_->refresh();
  }
}

}  // namespace ui
