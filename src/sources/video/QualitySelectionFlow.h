#pragma once

#include "model/DownloadItem.h"
#include "model/YtdownQuality.h"
#include "sources/video/YtdownClient.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace manager {
class DownloadManagerViewModel;
}

namespace sources {

class AddDownloadFlow;

// The view model's side of the quality sheet: it opens the sheet for a video page, lists the
// page's qualities through the conversion service, and has the chosen one converted into a file
// link that becomes a download. The sheet shows and follows the view model's fields
// (`showQualitySelection`, `isFetchingQualities`, `ytdownQualities`, `isProcessingYtdown`,
// `ytdownProcessingMessage`, and the `ytdownPending...` values of the page).
//
// A captured video of the video site waits in the list as a placeholder record while its sheet is
// open: the chosen quality's file link goes into that record, which then starts; closing the
// sheet, choosing the plain download instead, a failed conversion or a sheet opened for another
// page removes it. Until then nothing else starts it. The mark lives in memory only: after a
// restart the record is an ordinary video record.
//
// One sheet at a time: opening it again starts a new session, and whatever an earlier session's
// listing or conversion answers later never touches the new one's fields. Lives on the main thread.
class QualitySelectionFlow : public QObject {
  Q_OBJECT
 public:
  static constexpr double kCloseAfterFailureSeconds = 2.0;

  // The values of the page a sheet is opened for: the page URL and what its download gets.
  struct Page {
    QString url;
    QString savePath = QStringLiteral("~/Downloads");
    QString fileName;
    bool fileNameIsStandIn = false;  // taken from the URL: the service's name replaces it
    QString userAgent;
    QString referer;
    QString cookie;
  };

  explicit QualitySelectionFlow(AddDownloadFlow& add, QObject* parent = nullptr);
  ~QualitySelectionFlow() override;

  // Opens the sheet for a captured video page: the pending page is the URL and the name with the
  // Downloads folder and no headers. `placeholder`, when given, is the page's record in the list.
  void showYtdownQualitySheet(manager::DownloadManagerViewModel& viewModel, const QString& pageUrl,
                              const QString& fileName, const model::DownloadItemPtr& placeholder = {});
  // Opens the sheet for a page entered in the add-download sheet, with that sheet's values.
  void openForPage(manager::DownloadManagerViewModel& viewModel, const Page& page);

  // Lists the page's qualities into `ytdownQualities`; only the newest listing is kept.
  void fetchQualities(manager::DownloadManagerViewModel& viewModel, const QString& pageUrl);
  // Has the quality converted; its file link completes the placeholder or is added as a download.
  void selectQuality(manager::DownloadManagerViewModel& viewModel, const YtdownQuality& quality);
  // The sheet's close button: the sheet closes and its placeholder goes.
  void closeQualitySelection(manager::DownloadManagerViewModel& viewModel);
  // "Retry Standard Download": the sheet closes, its placeholder goes, and the page URL itself is
  // added as an ordinary video-type download.
  void retryStandardDownload(manager::DownloadManagerViewModel& viewModel);

  // Whether the record is a placeholder waiting for its sheet.
  bool awaitsQualityChoice(const QUuid& id) const { return marked_.contains(id); }

 private:
  // What a tap on a quality works with, taken when it happens.
  struct Pick {
    quint64 session = 0;
    Page page;
    std::weak_ptr<model::DownloadItem> placeholder;
  };

  void open(manager::DownloadManagerViewModel& viewModel, const Page& page, const model::DownloadItemPtr& placeholder);
  // Ends the current session: its calls stop, its placeholder goes (unless a conversion for it is
  // still running; that conversion then decides).
  void endSession(manager::DownloadManagerViewModel& viewModel, bool stopConversions);
  void linkReady(manager::DownloadManagerViewModel& viewModel, const Pick& pick, const YtdownClient::DirectLink& link);
  void conversionFailed(manager::DownloadManagerViewModel& viewModel, const Pick& pick, const QString& reason);
  void completePlaceholder(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& placeholder,
                           const Pick& pick, const QString& fileUrl, const QString& fileName);
  void removePlaceholder(manager::DownloadManagerViewModel& viewModel, const std::weak_ptr<model::DownloadItem>& which);
  bool isCurrent(quint64 session) const { return session == session_ && sessionOpen_; }

  AddDownloadFlow& add_;
  quint64 session_ = 0;
  bool sessionOpen_ = false;
  Page page_;
  std::weak_ptr<model::DownloadItem> placeholder_;
  QSet<QUuid> marked_;
  QHash<QUuid, int> converting_;  // placeholder -> conversions running for it
  quint64 listingGeneration_ = 0;
  YtdownCall listing_;
  std::vector<YtdownCall> conversions_;  // of the current session
};

}  // namespace sources
