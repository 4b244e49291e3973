/*
 * Builds the main window's root view and keeps it in step with settings and notifications. Its
 * sibling stack is a backdrop fill, a rounded panel holding the download-manager window, an
 * overlay host and a blue tint overlay. Overlays are registered once in addOverlays and shown or
 * hidden whenever sync re-reads their isShown predicates. The panel's opacity is an animated value
 * that follows the transparency setting and drops to 0 while the extension status shows. The tint
 * overlay reads the tint through a reference, so a change only needs a repaint. Settings changes,
 * notification-centre messages and the view model's changed signal all update these flags and then
 * call sync.
 */
#include "ui/main/ContentView.h"

#include "account/AccountServices.h"
#include "ui/browser/ExtensionViews.h"

#include "app/NotificationManager.h"
#include "app/PerformanceManager.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/NotificationNames.h"
#include "model/Settings.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "ui/account/AccountWindowView.h"
#include "ui/kit/Colors.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Painting.h"
#include "manager/DownloadFilterModel.h"
#include "ui/main/DownloadLimitWarningView.h"
#include "ui/main/DownloadsListView.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/EditActions.h"
#include "ui/main/ToolbarView.h"
#include "ui/main/UnifiedDownloadDialog.h"
#include "ui/main/WindowAppearance.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPaintEvent>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {
namespace {

using manager::DownloadManagerViewModel;

constexpr int kToolbarAlertZ = 18;  // the toolbar's delete alert: above the sheets and About

// The backdrop of the whole window (the platform's behind-window blur has no counterpart here: a
// dark fill of the same tone).
class CustomBlurView : public QWidget {
 public:
  // The fill ignores the mouse, so clicks on it go to whatever lies under it instead.
  explicit CustomBlurView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Material::hudWindow());
  }
};

// The group that carries the download-manager window: a rounded rectangle of the ultra-thin
// material darkened by black at 0.1 behind it, and the panel's shadow around it.
class MainContent : public QWidget {
 public:
  explicit MainContent(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    picture_.draw(painter, size(), kPictureMargin, [this](QPainter& p, QSize size) {
      p.setRenderHint(QPainter::Antialiasing);
      const QRectF r(QPointF(0, 0), size);
      // The shadow is drawn first so that the two fills below cover it inside the shape.
      shadow_.drawRoundedRect(p, r, 16, QColor(0, 0, 0, 38), 15, QPointF(0, 8), true);
      const QPainterPath shape = kit::roundedRect(r, 12);
      p.fillPath(shape, Material::ultraThin());
      // Alpha 26 of 255 is about 0.1, the black darkening laid over the material; the shadow's 38
      // is about 0.15.
      p.fillPath(shape, QColor(0, 0, 0, 26));
    });
  }

 private:
  // Beyond the corners (16), the shadow's offset (8) and its blur's reach (about 30), every row
  // and every column of the picture is like the next.
  static constexpr int kPictureMargin = 56;
  kit::ShadowCache shadow_;
  kit::StretchedPicture picture_;
};

// Plain blue over the window in the overlay blend mode, at a tenth of the tint; clicks pass through.
class TintOverlay : public QWidget {
 public:
  // The overlay keeps a reference and reads the current tint at each paint. The referenced double
  // must outlive it; here it is ContentView::appColorTint_, which belongs to its parent.
  TintOverlay(const double& tint, QWidget* parent) : QWidget(parent), tint_(tint) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const double opacity = tintOpacity(tint_);
    if (opacity <= 0) return;
    QPainter painter(this);
    kit::fillOverlay(painter, event->region(), withOpacity(SystemColor::blue(), opacity));
  }

 private:
  const double& tint_;
};

}  // namespace

ContentView::ContentView(DownloadManagerViewModel& viewModel, manager::DownloadListModel& listModel,
                         const app::AppServices& services, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      services_(services),
      contentOpacity_(this, services.performance, 1.0, [this] {
        // At 0.999 or above the effect is removed, so the panel paints directly instead of through
        // the effect's offscreen pass. The margin also catches an animation that ends a hair below
        // 1, such as 0.9995.
        const double opacity = contentOpacity_.value();
        if (opacity >= 0.999) {
          mainContent_->setGraphicsEffect(nullptr);
          return;
        }
        // setGraphicsEffect(nullptr) above deletes the installed effect, so it has to be looked up
        // again here and created anew after a return to full opacity.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(mainContent_->graphicsEffect());
        if (!effect) {
          effect = new QGraphicsOpacityEffect(mainContent_);
          mainContent_->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
      }) {
  setObjectName(QStringLiteral("contentView"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  const WindowAppearance appearance = readWindowAppearance(services.settings);
  appTransparency_ = appearance.transparency;
  appColorTint_ = appearance.tint;

  // Siblings created later draw above earlier ones, so this order keeps the backdrop under the
  // panel.
  backdrop_ = new CustomBlurView(this);
  mainContent_ = new MainContent(this);
  overlays_ = new kit::OverlayHost(services_.performance, this);
  window_ = new DownloadManagerWindow(viewModel_, listModel, services_, *overlays_, false, appTransparency_,
                                      appColorTint_, mainContent_);
  mainContent_->layout()->addWidget(window_);
  tint_ = new TintOverlay(appColorTint_, this);
  // Jumps to the stored transparency without animating. This must run after mainContent_ exists,
  // because the opacity callback dereferences it.
  contentOpacity_.setNow(appTransparency_);

  editActions_ = new EditActions(
      this, *overlays_, [this] { window_->pasteURLAndShowAddDownload(); },
      [this] {
        // What is selected is what the list shows once the search typed last has applied.
        window_->listView()->filterModel().applySearchNow();
        viewModel_.selectAllDownloads();
      });
  // The toolbar's delete alert uses z 18, which puts it above the window's sheets but below the
  // Downloads-folder alert at z 20.
  toolbar_ = new ToolbarView(viewModel_, listModel, services_, *overlays_, editActions_->selectAll(), kToolbarAlertZ,
                             window_->toolbarPlace());
  window_->toolbarPlace()->layout()->addWidget(toolbar_);
  addOverlays();

  // Every view-model change re-evaluates all overlay predicates, so raising a view-model flag is
  // enough to show its overlay.
  connect(&viewModel_, &DownloadManagerViewModel::changed, overlays_, &kit::OverlayHost::sync);
  // The window follows its appearance settings as they change.
  connect(&services_.settings, &model::Settings::changed, this, [this](const QString& key) {
    // Only the two appearance keys reload; any other key is ignored.
    if (key == QLatin1String(model::keys::appTransparency.name) || key == QLatin1String(model::keys::appColorTint.name)) {
      loadAppearance();
    }
  });
  auto& center = platform::NotificationCenter::defaultCenter();
  // On termination, the downloads and then the settings are saved through the view model.
  center.addObserver(this, QString::fromLatin1(model::kApplicationWillTerminate),
                     [this](const platform::Notification&) {
                       viewModel_.saveDownloads();
                       viewModel_.saveSettings();
                     });
  center.addObserver(this, QString::fromLatin1(model::kShowSafariExtensionStatus),
                     [this](const platform::Notification&) { setShowSafariExtensionStatus(true); });
  // "New Download" in the menu asks for the add-download sheet.
  center.addObserver(this, QString::fromLatin1(model::kShowAddDownload),
                     [this](const platform::Notification&) { viewModel_.showAddDownload.set(true); });
  // The first sync shows any overlay whose flag is already raised at construction.
  overlays_->sync();
}

// The observers capture this, so removing them here keeps a notification from reaching a destroyed
// view.
ContentView::~ContentView() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

QAction* ContentView::pasteAction() const { return editActions_->paste(); }

void ContentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_->setGeometry(rect());
  mainContent_->setGeometry(rect());
  tint_->setGeometry(rect());
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Only shows requested by the program run the first-appearance steps.
  if (!event->spontaneous()) onAppear();
}

// ---- Appearance -----------------------------------------------------------------------------

void ContentView::loadAppearance() {
  const WindowAppearance appearance = loadWindowAppearance(services_.settings);
  // The change is measured before the member is overwritten.
  const bool transparencyChanged = appearance.transparency != appTransparency_;
  appTransparency_ = appearance.transparency;
  if (appearance.tint != appColorTint_) {
    appColorTint_ = appearance.tint;
    tint_->update();
  }
  // Only a transparency change animates; a tint change was handled above by a repaint. Re-storing
  // 0.8 over 0.8, for example, starts nothing.
  if (transparencyChanged) updateContentOpacity(kit::Timing::easeInOut(0.2));
}

void ContentView::updateContentOpacity(const kit::Timing& timing) {
  // With a transparency of 0.85, showing the extension status animates toward 0, and hiding it
  // animates back to 0.85. If the target is unchanged, a running animation is left alone instead
  // of being restarted.
  const double target = showSafariExtensionStatus_ ? 0.0 : appTransparency_;
  if (target != contentOpacity_.target()) contentOpacity_.animateTo(target, timing);
}

void ContentView::setShowSafariExtensionStatus(bool shown) {
  // Repeating the current value neither restarts the fade nor calls sync again.
  if (showSafariExtensionStatus_ == shown) return;
  showSafariExtensionStatus_ = shown;
  updateContentOpacity(kit::Timing::easeInOut(0.3));
  overlays_->sync();
}

void ContentView::setShowAccountWindow(bool shown) {
  if (showAccountWindow_ == shown) return;
  showAccountWindow_ = shown;
  overlays_->sync();
}

// ---- First appearance -----------------------------------------------------------------------

void ContentView::onAppear() {
  loadAppearance();
  // Notification permission, once per installation (a stored false counts as asked).
  if (!services_.settings.contains(model::keys::notificationPermissionRequested)) {
    requestNotificationPermission([this](bool granted) {
      // The key is written only when the completion runs; if it never runs, the request is made
      // again at the next appearance.
      services_.settings.set(model::keys::notificationPermissionRequested, true);
      if (granted) platform::dlog(QStringLiteral("✅ Notification permission granted"));
    });
  }
  // An alert flag that is already up is set again one second later.
  if (viewModel_.showDiskAccessAlert()) reraiseDiskAccessAlert();
  checkSafariExtensionStatusOnce();
}

void ContentView::requestNotificationPermission(std::function<void(bool)> completion) {
  services_.notifications.requestPermission(std::move(completion));
}

void ContentView::reraiseDiskAccessAlert() {
  platform::Dispatch::asyncAfter(1.0, this, [this] { viewModel_.showDiskAccessAlert.set(true); });
}

void ContentView::checkSafariExtensionStatusOnce() {
  auto& settings = services_.settings;
  // Three cases: never checked goes on; checked and forced goes on; checked and not forced returns
  // here.
  if (settings.value(model::keys::hasCheckedSafariExtensionStatus) && !settings.value(model::keys::forceShowExtensionStatus)) {
    return;
  }
  // Guards this run even when the force flag was set, so a second appearance does not show the
  // status again.
  if (hasCheckedExtensionStatus_) return;
  hasCheckedExtensionStatus_ = true;
  // Both keys are stored before the status appears, which makes the force flag one-shot.
  settings.set(model::keys::hasCheckedSafariExtensionStatus, true);
  settings.set(model::keys::forceShowExtensionStatus, false);
  platform::Dispatch::asyncAfter(2.0, this, [this] { setShowSafariExtensionStatus(true); });
}

// ---- Overlays -------------------------------------------------------------------------------

void ContentView::addOverlays() {
  auto& vm = viewModel_;
  kit::Overlay status;
  status.name = QStringLiteral("safariExtensionStatus");
  status.z = 1;
  // Each predicate is read only when sync runs, not when the flag changes.
  status.isShown = [this] { return showSafariExtensionStatus_; };
  status.makeContent = [this] { return makeSafariExtensionStatusView(); };
  status.enter = status.exit = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::easeInOut(0.3));
  overlays_->add(status);

  kit::Overlay limit;
  limit.name = QStringLiteral("downloadLimitWarning");
  limit.z = 2;
  // The view model is captured by reference and must outlive the overlay host.
  limit.isShown = [&vm] { return vm.showDownloadLimitWarning(); };
  limit.makeContent = [this] { return makeLimitWarning(); };
  limit.backdrop = {Material::ultraThin(), QColor(0, 0, 0, 102)};
  // A click on the backdrop takes the same path as the card's own close, so limitWarningClosing_
  // merges the two into one close.
  limit.onBackdropClick = [this] { dismissLimitWarning(); };
  limit.enter = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::spring(0.5, 0.8));
  overlays_->add(limit);

  kit::Overlay saveError;
  saveError.name = QStringLiteral("listSaveError");
  saveError.z = 3;
  saveError.isShown = [&vm] { return vm.showListSaveError(); };
  saveError.makeContent = [this] { return makeListSaveError(); };
  saveError.backdrop = {QColor(0, 0, 0, 77)};
  saveError.enter = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::easeOut(0.2));
  overlays_->add(saveError);

  addQuestionOverlays(*overlays_, vm);

  kit::Overlay account;
  account.name = QStringLiteral("accountWindow");
  account.z = 5;
  account.modal = false;
  account.isShown = [this] { return showAccountWindow_; };
  account.makeContent = [this] { return makeAccountWindow(); };
  account.enter = account.exit = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::standard());
  overlays_->add(account);

  kit::Overlay alert;
  alert.name = QStringLiteral("downloadsAccessAlert");
  // z 20 puts this alert above the toolbar's delete alert at z 18.
  alert.z = 20;
  alert.isShown = [&vm] { return vm.showDiskAccessAlert(); };
  alert.makeContent = [this] { return makeDownloadsAccessAlert(); };
  alert.backdrop = {QColor(0, 0, 0, 77)};
  alert.enter = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::easeOut(0.2));
  overlays_->add(alert);
}

QWidget* ContentView::makeLimitWarning() {
  return new DownloadLimitWarningView(services_.performance, [this] { dismissLimitWarning(); });
}

void ContentView::dismissLimitWarning() {
  // The card goes out over 0.3 s; then the flag is lowered and the warning leaves.
  if (limitWarningClosing_) return;
  // The name must match the one registered in addOverlays, or no layer is found.
  auto* layer = overlays_->layer(QStringLiteral("downloadLimitWarning"));
  auto lower = [this] {
    limitWarningClosing_ = false;
    viewModel_.showDownloadLimitWarning.set(false);
  };
  // With no layer on screen, there is nothing to animate, so the flag is lowered immediately.
  if (!layer) {
    lower();
    return;
  }
  limitWarningClosing_ = true;
  // lower runs when the 0.3 s exit ends and clears limitWarningClosing_, so a later warning can be
  // closed again.
  layer->dismissContent({0.95, 0.0, 0, kit::Timing::easeInOut(0.3)}, 0.3, lower);
}

// The browser-extension status sheet, checked by the program's rule.
QWidget* ContentView::makeSafariExtensionStatusView() {
  return new ExtensionStatusView([] { return browser::ExtensionStatusCheck::check(); },
                                 [this] { setShowSafariExtensionStatus(false); });
}

// The account window's card, over the services' authentication manager when the program has one.
QWidget* ContentView::makeAccountWindow() {
  AccountWindowView::Options options;
  // Without account services, the options keep their defaults; configured is true only when a
  // server origin is stored.
  if (services_.accounts) {
    options.auth = &services_.accounts->authentication();
    options.configured = services_.accounts->settings().serverOrigin().has_value();
  }
  options.onClose = [this] { setShowAccountWindow(false); };
  return new AccountWindowView(std::move(options), services_.performance);
}

// The Downloads folder exists but cannot be listed.
QWidget* ContentView::makeDownloadsAccessAlert() {
  const QString folder = platform::Paths::downloads();
  // The detail reads "folder: error" when the listing fails with a message, and the bare folder
  // path otherwise.
  const auto error = platform::Paths::listingError(folder);
  auto* card = new kit::MessageCard(kit::Message::make(
      QStringLiteral("exclamationmark.triangle.fill"), SystemColor::orange(), tr("Downloads Folder Access Required"),
      tr("Dravolin requires access to your Downloads folder to download files. Please check the folder's "
         "permissions."),
      error ? folder + QStringLiteral(": ") + *error : folder, 300));
  auto& vm = viewModel_;
  // The flag is lowered before the folder opens, so the alert leaves at the next sync.
  auto* open = card->addButton(tr("Open Settings"), kit::Button::Role::primary, [this, &vm] {
    vm.showDiskAccessAlert.set(false);
    openDownloadsFolderSettings();
  });
  open->setObjectName(QStringLiteral("openSettings"));
  open->setDefault(true);
  auto* cancel = card->addButton(tr("Cancel"), kit::Button::Role::secondary, [this, &vm] {
    vm.showDiskAccessAlert.set(false);
    // Cancel ends the program through the quit action when one was set, and through
    // QCoreApplication::quit otherwise.
    if (quit_) {
      quit_();
    } else {
      QCoreApplication::quit();
    }
  });
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setCancel(true);
  return card;
}

// The download list could not be written (a full disk, say); the program keeps the changes and
// writes them again later.
QWidget* ContentView::makeListSaveError() {
  auto* card = new kit::MessageCard(kit::Message::make(
      QStringLiteral("exclamationmark.triangle.fill"), SystemColor::orange(), tr("Download List Not Saved"),
      tr("Dravolin could not save the download list. Your changes are kept and saved again as soon as it can."),
      viewModel_.listSaveError(), 300));
  auto& vm = viewModel_;
  auto* ok = card->addButton(tr("OK"), kit::Button::Role::primary, [&vm] { vm.showListSaveError.set(false); });
  ok->setObjectName(QStringLiteral("ok"));
  // OK is both the default and the cancel button, so Return and Escape both close the message.
  ok->setDefault(true);
  ok->setCancel(true);
  return card;
}

void ContentView::openDownloadsFolderSettings() {
  // The folder whose permissions decide: the Downloads folder's parent, in the file manager.
  const QString parent = QFileInfo(platform::Paths::downloads()).absolutePath();
  platform::dlog(QStringLiteral("📂 Opening the folder that holds Downloads: ") + parent);
  QDesktopServices::openUrl(QUrl::fromLocalFile(parent));
}

}  // namespace ui
