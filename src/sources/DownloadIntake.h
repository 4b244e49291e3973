#pragma once

#include "manager/ports/NeighbourServices.h"
#include "sources/AddDownloadFlow.h"
#include "sources/video/QualitySelectionFlow.h"
#include "sources/video/VideoDownloadFlow.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace sources {

// Where the intake shows the quick-download window (the windows install the real one).
class QuickDownloadPresenter {
 public:
  virtual ~QuickDownloadPresenter() = default;
  // Shows the window for the view model's pending request (a new window content each time).
  // `activate`: the window also takes the keyboard focus; otherwise it only comes up on top.
  virtual void showWindow(manager::DownloadManagerViewModel& viewModel, bool activate) = 0;
};

// The ways a request for a new download enters the program before the user confirms it: the
// "newDownload" notification (URL scheme, launch buffer, browser bridges), the browser extension's
// queue in the shared suite, a download taken over from the browser's own, and a captured video.
// Every request fills the view model's pending download and shows the quick-download window, or
// goes straight to the add path. Only http and https links are taken; anything else is refused
// with a log line before any request is made.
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
  // Not owned; null shows nothing.
  void setQuickDownloadPresenter(QuickDownloadPresenter* presenter) { presenter_ = presenter; }

  // Reads the request on the calling thread; fills the pending download and shows the window on the
  // main queue (the view model held weakly).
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
  // Fills the pending download and shows the window.
  void present(manager::DownloadManagerViewModel& viewModel, const Pending& pending, bool activate);
  static bool accepts(const QString& url);

  AddDownloadFlow flow_;
  VideoDownloadFlow video_;
  QualitySelectionFlow qualities_{flow_};
  QuickDownloadPresenter* presenter_ = nullptr;
};

}  // namespace sources
