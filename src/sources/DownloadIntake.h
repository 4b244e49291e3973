#pragma once

#include "manager/ports/NeighbourServices.h"
#include "sources/AddDownloadFlow.h"
#include "sources/video/QualitySelectionFlow.h"
#include "sources/video/VideoDownloadFlow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>

namespace sources {

// Where the intake shows the quick-download window (the windows install the real one).
class QuickDownloadPresenter {
 public:
  virtual ~QuickDownloadPresenter() = default;
  // Shows the window for the view model's pending request (a new window content each time).
  // `activate`: the window also takes the keyboard focus; otherwise it only comes up on top.
  virtual void showWindow(manager::DownloadManagerViewModel& viewModel, bool activate) = 0;
  // Whether the window is on screen with a request (answered or not, until it has closed).
  virtual bool isShowingRequest() const = 0;
  // What the presenter calls once the window it showed has closed (after the closing is done).
  void setWindowClosedHandler(std::function<void()> handler) { windowClosed_ = std::move(handler); }

 protected:
  void windowClosed() {
    if (windowClosed_) windowClosed_();
  }

 private:
  std::function<void()> windowClosed_;
};

// The ways a request for a new download enters the program before the user confirms it: the
// "newDownload" notification (URL scheme, launch buffer, browser bridges), the browser extension's
// queue in the shared suite, a download taken over from the browser's own, and a captured video.
// Every request fills the view model's pending download and shows the quick-download window, or
// goes straight to the add path. Only the links the add path takes (http and https, without a user
// name or password) go on; anything else is refused with a log line before any request is made.
//
// The download manager reaches it through its port; the windows through `flow()`.
class DownloadIntake : public QObject, public manager::IntakeService {
  Q_OBJECT
 public:
  static constexpr const char* kPendingDownloadsKey = "pendingDownloads";

  explicit DownloadIntake(QObject* parent = nullptr);
  explicit DownloadIntake(LinkResolver::Limits limits, QObject* parent = nullptr);
  ~DownloadIntake() override;

  AddDownloadFlow& flow() { return flow_; }
  // Video pages: converted in the requested quality, or in the one the user picks in the sheet.
  VideoDownloadFlow& videoFlow() { return video_; }
  QualitySelectionFlow& qualitySelection() { return qualities_; }
  // Not owned; null shows nothing. Requests that arrive while the window shows one wait their
  // turn (up to kMaxWaitingRequests, in order) and are shown one after another as it closes.
  void setQuickDownloadPresenter(QuickDownloadPresenter* presenter);
  static constexpr int kMaxWaitingRequests = 32;
  // How many requests wait for the window.
  int waitingRequestCount() const { return static_cast<int>(waiting_.size()); }

  // Reads the request on the calling thread; fills the pending download and shows the window on the
  // main queue (the view model held weakly). A request that carries a receipt (IntakeRequests.h)
  // hears there whether it was taken or dropped (a refused link, or kMaxWaitingRequests waiting).
  void handleNewDownloadNotification(manager::DownloadManagerViewModel& viewModel, const QVariantMap& request) override;
  // A video page from a browser extension, the URL scheme or the launch buffer: added and converted.
  void handleYouTubeDownloadNotification(manager::DownloadManagerViewModel& viewModel, const QVariantMap& request) override;
  // Takes the first entry of the extension's queue (one per call) and removes it, whatever became
  // of it. An entry that is not a dictionary is removed with a log line; a queue that is not a list
  // is left as it is.
  void checkPendingDownloadsFromExtension(manager::DownloadManagerViewModel& viewModel) override;
  void handlePlistDownload(manager::DownloadManagerViewModel& viewModel, const QUrl& url,
                           const manager::DownloadInfo& info) override;
  void resolveWrapperPage(const QUrl& url, ResolveCompletion completion) override;
  void resolveYouTubeDirectURL(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                               const QString& pageUrl, const QString& quality) override;
  bool awaitsQualityChoice(const model::DownloadItem& item) const override;

  // A video that a browser bridge captured: the record is created and started at once. A video-site
  // page waits in the list instead while the quality sheet asks for its quality.
  void addVideoDownload(manager::DownloadManagerViewModel& viewModel, const QString& url, const QString& fileName,
                        const model::DownloadItem::HeaderMap& headers, const QString& pageTitle,
                        const QString& videoType);

 signals:
  // A download taken over from the browser's own reached handlePlistDownload (before any check).
  void plistDownloadReceived(const QString& url, const QString& fileName, qint64 fileSize);

 private:
  struct Pending {
    QString url;
    QString fileName;
    qint64 fileSize = 0;
    QString userAgent;
    QString referer;
    QString cookie;
    QString headersOrigin;  // empty: `url`
  };
  struct Waiting {
    QPointer<manager::DownloadManagerViewModel> viewModel;
    Pending pending;
    bool activate = false;
  };
  // Fills the pending download and shows the window, or, while the window shows a request, queues
  // the request behind the others. Nothing when it was taken, else why it was dropped.
  std::optional<QString> present(manager::DownloadManagerViewModel& viewModel, const Pending& pending, bool activate);
  void show(manager::DownloadManagerViewModel& viewModel, const Pending& pending, bool activate);
  // The window closed: the oldest waiting request (of a view model that still exists) comes up.
  void showNextWaiting();
  // Why the add path would refuse the link (noted in the log); nothing when it takes it.
  static std::optional<QString> refusalOf(const QString& url);

  AddDownloadFlow flow_;
  VideoDownloadFlow video_;
  QualitySelectionFlow qualities_{flow_};
  QuickDownloadPresenter* presenter_ = nullptr;
  std::deque<Waiting> waiting_;
};

}  // namespace sources
