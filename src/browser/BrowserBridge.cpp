/*
 * Connects the browser extension's WebSocket server to the download machinery. BrowserBridge keeps
 * the intake and a callback that shows the main window; for each view model hostFor builds a
 * ViewModelHost holding view model and intake by QPointer, which sends adds through the intake's
 * flow, offers as a "newDownload" notification carrying a receipt, wrapper pages and video
 * downloads to the intake, and open requests to the callback. createWebSocketServer gives such a
 * host to a new server, which owns it.
 */
#include "browser/BrowserBridge.h"

#include "browser/DravolinWebSocketServer.h"
#include "browser/ExtensionHost.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/NotificationNames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "sources/DownloadIntake.h"
#include "sources/IntakeRequests.h"

#include <memory>
#include <utility>

namespace browser {
namespace {

// The extension's requests reach the view model (held weakly) through the intake.
class ViewModelHost : public ExtensionHost {
 public:
  ViewModelHost(manager::DownloadManagerViewModel* viewModel, QPointer<sources::DownloadIntake> intake,
                std::function<void()> showMainWindow)
      : viewModel_(viewModel), intake_(std::move(intake)), showMainWindow_(std::move(showMainWindow)) {}

  bool hasViewModel() const override { return !viewModel_.isNull(); }

  void addDownload(sources::AddRequest request, Added added) override {
    // Either object may be gone; the caller then gets the error at once and nothing is submitted.
    if (!viewModel_ || !intake_) {
      added(QStringLiteral("ViewModel not available"), {});
      return;
    }
    // Heard once: a request that goes to the conflict question is taken then, whatever the answer.
    auto once = std::make_shared<Added>(std::move(added));
    intake_->flow().submit(*viewModel_, std::move(request), [once](const sources::AddOutcome& outcome) {
      if (!*once) return;
      const Added report = std::exchange(*once, nullptr);
      // A refused outcome passes its reason; every other kind reports success with the file name
      // the flow chose.
      if (outcome.kind == sources::AddOutcome::Kind::refused) {
        report(outcome.reason, {});
      } else {
        report(std::nullopt, outcome.fileName);
      }
    });
  }

  void offerDownload(const QVariantMap& request, Taken taken) override {
    if (!viewModel_ || !intake_) {
      taken(QStringLiteral("ViewModel not available"));
      return;
    }
    // The intake, observing "newDownload" for the view model, answers the receipt.
    QVariantMap info = request;
    info.insert(QLatin1String(sources::kIntakeReceiptKey), QVariant::fromValue(sources::IntakeReceipt(std::move(taken))));
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kNewDownload), info);
  }

  void resolveWrapperPage(const QUrl& url, Resolved completion) override {
    if (intake_) {
      intake_->resolveWrapperPage(url, std::move(completion));
    } else {
      // With the intake gone the completion is still called, with no URL and a reason.
      completion(std::nullopt, QStringLiteral("The program is shutting down"));
    }
  }

  void addVideoDownload(const QString& url, const QString& fileName, const QMap<QString, QString>& headers,
                        const QString& pageTitle, const QString& videoType) override {
    // Without a view model or intake the request is dropped and no one is told.
    if (viewModel_ && intake_) intake_->addVideoDownload(*viewModel_, url, fileName, headers, pageTitle, videoType);
  }

  void openApp() override {
    if (showMainWindow_) {
      showMainWindow_();
    } else {
      platform::dlog(QStringLiteral("🪟 No main window to bring forward"));
    }
  }

 private:
  QPointer<manager::DownloadManagerViewModel> viewModel_;
  QPointer<sources::DownloadIntake> intake_;
  std::function<void()> showMainWindow_;
};

}  // namespace

BrowserBridge::BrowserBridge(sources::DownloadIntake& intake, std::function<void()> showMainWindow)
    : intake_(&intake), showMainWindow_(std::move(showMainWindow)) {}

std::unique_ptr<ExtensionHost> BrowserBridge::hostFor(manager::DownloadManagerViewModel* viewModel) const {
  // Each call makes a new host sharing the same intake and a copy of the callback.
  return std::make_unique<ViewModelHost>(viewModel, intake_, showMainWindow_);
}

std::unique_ptr<manager::WebSocketServerService> BrowserBridge::createWebSocketServer(
    manager::DownloadManagerViewModel* viewModel) {
  // The server owns the host, which stays usable after the view model goes, since each of its
  // calls checks its pointers.
  return std::make_unique<DravolinWebSocketServer>(hostFor(viewModel));
}

}  // namespace browser
