#pragma once

#include "model/DownloadItem.h"
#include "model/YtdownQuality.h"
#include "sources/video/YtdownClient.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <map>
#include <vector>

namespace manager {
class DownloadManagerViewModel;
}

namespace sources {

// The height in pixels a requested quality aims at: the first height its lower-cased text names
// ("2160" or "4k", "1440", "2k", "1080", "720", "480", "360", "240", "144"), 9999 for "best", and
// 720 when it names none. A format selector thus aims at its own height.
qint64 targetHeightForQuality(const QString& requested);

// The quality of `qualities` (not empty) nearest the requested one: among the video qualities
// (all of them when there is none), the one whose height lies closest to the target; at equal
// distance the one at or below the target, and otherwise the earlier one in the list.
const YtdownQuality& selectBestMatchingQuality(const std::vector<YtdownQuality>& qualities, const QString& requested);

// Video pages that need no choice by the user: a request from a browser extension, the URL scheme
// or the launch buffer becomes a record for the page, which the conversion service turns into a
// file link in the quality nearest the one asked for; the record then downloads that file on the
// engine. The record's card follows the work through its speed text and its status.
//
// Lives on the main thread. One resolution per record: a newer one for the same record supersedes
// the older, and a record that was paused, stopped or removed meanwhile is left as it is.
class VideoDownloadFlow : public QObject {
  Q_OBJECT
 public:
  explicit VideoDownloadFlow(QObject* parent = nullptr);
  ~VideoDownloadFlow() override;

  // "youtubeDownloadRequest": reads "url", "title" and "quality" (each required as text) and
  // "headers" (a dictionary of texts; anything else counts as none), then adds the video with its
  // quality in canonical form. Anything else is ignored, as is a URL that is not http or https.
  void handleYouTubeDownloadNotification(manager::DownloadManagerViewModel& viewModel, const QVariantMap& request);

  // Creates the record of a video page (named after the title and the quality, its headers taken
  // from the browser's, its cookies also written as a private cookie file), puts it first in the
  // list, saves the list and resolves it at once. Returns the record, or null for a URL that is not
  // http or https.
  model::DownloadItemPtr addYouTubeDownloadWithHeaders(manager::DownloadManagerViewModel& viewModel, const QString& url,
                                                       const QString& title, const QString& quality,
                                                       const model::DownloadItem::HeaderMap& headers);

  // Lists the page's qualities, has the best match converted and starts the record on the engine
  // with the file link ("Resolving video URL...", "Converting video...", "Processing: ..." on its
  // card meanwhile); a failure fails the record with the reason ("Failed: ...").
  void resolveYouTubeDirectURL(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                               const QString& pageUrl, const QString& quality);

 private:
  struct Resolution {
    quint64 generation = 0;
    YtdownCall call;
  };
  // The resolution's answer still concerns the record: it is the newest one, the record is still
  // listed and still shows as downloading (nobody paused, stopped or removed it meanwhile).
  bool stillWanted(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                   quint64 generation);
  void convert(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item, quint64 generation,
               const YtdownQuality& quality);
  void fail(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item, const QString& reason);
  void finish(const QUuid& id, quint64 generation);

  std::map<QUuid, Resolution> resolutions_;
  quint64 nextGeneration_ = 0;
};

}  // namespace sources
