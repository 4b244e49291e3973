/*
 * Turns a video page into a running download without asking the user. A request map is read and
 * its quality put in canonical form, then a record is created and listed. resolveYouTubeDirectURL
 * asks the conversion service for the page's qualities, convert has the best match turned into a
 * file link, and the record is moved to that link and started. Each record has at most one live
 * resolution in resolutions_, keyed by its id and stamped with a generation from nextGeneration_.
 * Every answer passes stillWanted first, and finish or stillWanted erase the entry, so late
 * answers for a superseded, paused, stopped or removed record do nothing.
 */
#include "sources/video/VideoDownloadFlow.h"

#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "sources/AddDownloadFlow.h"
#include "sources/IntakeRequests.h"
#include "sources/video/VideoCookies.h"
#include "sources/video/VideoFileNames.h"
#include "sources/video/VideoQualityTexts.h"

#include <QPointer>

#include <algorithm>
#include <cstdlib>

namespace sources {
namespace {

using manager::DownloadManagerViewModel;
using platform::dlog;
using Status = model::DownloadItem::Status;

}  // namespace

// Matching is by substring, in the order shown, so the first rule whose word appears wins. For
// example, the selector for 720 ("bestvideo[height<=720][ext=mp4]+...") contains neither "2160"
// nor "4k" nor any earlier height, and gives 720. The best selector holds no height digits, so it
// reaches "best" and gives 9999.
qint64 targetHeightForQuality(const QString& requested) {
  const QString text = requested.toLower();
  if (text.contains(QLatin1String("2160")) || text.contains(QLatin1String("4k"))) return 2160;
  // "1440" comes before "144" because every text containing "1440" also contains "144".
  const struct {
    const char* word;
    qint64 height;
  } rules[] = {{"1440", 1440}, {"2k", 1440}, {"1080", 1080}, {"720", 720}, {"480", 480},
               {"360", 360},   {"240", 240}, {"144", 144},   {"best", 9999}};
  for (const auto& rule : rules) {
    if (text.contains(QLatin1String(rule.word))) return rule.height;
  }
  return 720;
}

const YtdownQuality& selectBestMatchingQuality(const std::vector<YtdownQuality>& qualities, const QString& requested) {
  const qint64 target = targetHeightForQuality(requested);
  // Audio-only entries are candidates only when the list has no video entry at all.
  const bool anyVideo = std::any_of(qualities.begin(), qualities.end(),
                                    [](const YtdownQuality& q) { return q.mediaType == QLatin1String("Video"); });
  const YtdownQuality* best = nullptr;
  // For a target of 720, candidates of 1080 and 360 both lie 360 away. Their keys are (360,1) and
  // (360,0), so 360 wins.
  auto key = [target](const YtdownQuality& q) {
    const qint64 height = q.heightFromResolution();
    // Nearer first; at equal distance, at or below the target first.
    return std::pair<qint64, int>(std::llabs(height - target), height > target ? 1 : 0);
  };
  for (const YtdownQuality& q : qualities) {
    if (anyVideo && q.mediaType != QLatin1String("Video")) continue;
    if (!best || key(q) < key(*best)) best = &q;  // strict: an earlier candidate keeps its place
  }
  // The fallback to front() is reached only when no candidate was taken, which happens only for an
  // empty list.
  return best ? *best : qualities.front();
}

VideoDownloadFlow::VideoDownloadFlow(QObject* parent) : QObject(parent) {}

VideoDownloadFlow::~VideoDownloadFlow() = default;

void VideoDownloadFlow::handleYouTubeDownloadNotification(DownloadManagerViewModel& viewModel,
                                                          const QVariantMap& info) {
  const std::optional<VideoRequest> request = readVideoRequest(info);
  if (!request) {
    dlog(QStringLiteral("⚠️ Video request without its url, title or quality: ignored"));
    return;
  }
  // The quality is canonicalised here and again inside addYouTubeDownloadWithHeaders. This is
  // harmless because normalizeQuality returns a selector, "worst" or unknown text unchanged.
  addYouTubeDownloadWithHeaders(viewModel, request->url, request->title, normalizeQuality(request->quality),
                                request->headers);
}

model::DownloadItemPtr VideoDownloadFlow::addYouTubeDownloadWithHeaders(DownloadManagerViewModel& viewModel,
                                                                        const QString& url, const QString& title,
                                                                        const QString& quality,
                                                                        const model::DownloadItem::HeaderMap& headers) {
  // The refusal check runs before anything is created, so a refused URL leaves no record and no
  // cookie file.
  if (const std::optional<QString> reason = AddDownloadFlow::refusal(url)) {
    dlog(QStringLiteral("🚫 Video request refused (") + *reason + QStringLiteral("): ") + url);
    return nullptr;
  }
  dlog(QStringLiteral("🎬 Adding video download: ") + title + QStringLiteral(" (") + quality + QStringLiteral(")"));
  // The name's label comes from the canonical quality. A selector for 720 is labelled "720p", and
  // the name is made unique against the current list and the Downloads folder.
  auto item = std::make_shared<model::DownloadItem>(generateUniqueFilename(title, quality, viewModel.downloads()), url, 0,
                                                    model::DownloadItem::FileType::video);
  item->setSavePath(QStringLiteral("~/Downloads"));
  item->setChunks(16);
  item->setIsYouTubeVideo(true);
  item->setVideoQuality(quality);
  item->setVideoFormat(normalizeQuality(quality));
  item->setActualVideoTitle(title);
  item->setCustomHeaders(headers);
  if (const auto v = headerValue(headers, "User-Agent")) item->setUserAgent(*v);
  if (const auto v = headerValue(headers, "Referer")) item->setReferer(*v);
  // The cookie is kept on the record even when the cookie file could not be written. Only a
  // non-empty path is stored.
  if (const auto cookie = headerValue(headers, "Cookie")) {
    item->setCookie(*cookie);
    const QString path = saveYouTubeCookies(*cookie);
    if (!path.isEmpty()) item->setCookiesPath(path);
  }
  item->resetElapsedTime();
  viewModel.addDownload(item);
  // The record is listed and saved before resolution starts, so it survives as a plain video
  // record if the program quits mid-resolution.
  viewModel.saveDownloads();
  resolveYouTubeDirectURL(viewModel, item, url, quality);
  return item;
}

void VideoDownloadFlow::resolveYouTubeDirectURL(DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                                                const QString& pageUrl, const QString& quality) {
  if (!item) return;
  const QUuid id = item->id();
  // The generation is taken before the old entry is dropped. Answers of the older resolution then
  // fail stillWanted, either because the entry is gone or because its generation differs.
  const quint64 generation = ++nextGeneration_;
  // A newer resolution of the record supersedes the older one.
  if (auto old = resolutions_.find(id); old != resolutions_.end()) {
    // The handle is copied out because erase destroys the stored one. The entry is erased before
    // cancel, so anything the cancelled call still delivers finds no entry.
    YtdownCall call = old->second.call;
    resolutions_.erase(old);
    call.cancel();
  }
  resolutions_[id].generation = generation;
  dlog(QStringLiteral("🎬 Resolving video page: ") + item->fileName());

  QPointer<DownloadManagerViewModel> vm(&viewModel);
  // The status change is posted, not made at once. stillWanted later requires the record to show
  // downloading, so a pause or stop arriving meanwhile makes the answers be dropped.
  platform::Dispatch::async(&viewModel, [vm, item] {
    item->setStatus(Status::downloading);
    item->setDownloadSpeed(QStringLiteral("Resolving video URL..."));
    vm->objectWillChange();
  });

  QPointer<VideoDownloadFlow> self(this);
  const YtdownCall call = YtdownClient::shared().fetchQualities(
      pageUrl, &viewModel,
      [self, vm, item, generation, quality](const YtdownResult<std::vector<YtdownQuality>>& result) {
        if (!self || !vm || !self->stillWanted(*vm, item, generation)) return;
        if (!result.ok()) {
          self->finish(item->id(), generation);
          return self->fail(*vm, item, result.error().localizedDescription);
        }
        if (result.value().empty()) {
          self->finish(item->id(), generation);
          return self->fail(*vm, item, QStringLiteral("No video found"));
        }
        const YtdownQuality chosen = selectBestMatchingQuality(result.value(), quality);
        dlog(QStringLiteral("🎯 Chosen quality: ") + chosen.mediaRes + QStringLiteral(" ") + chosen.mediaQuality);
        self->convert(*vm, item, generation, chosen);
      });
  // The handle is stored only if this generation still owns the entry. If the answer already ended
  // the resolution, or a newer one replaced it, the handle is not stored.
  if (auto it = resolutions_.find(id); it != resolutions_.end() && it->second.generation == generation) {
    it->second.call = call;
  }
}

void VideoDownloadFlow::convert(DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                                quint64 generation, const YtdownQuality& quality) {
  item->setDownloadSpeed(QStringLiteral("Converting video..."));
  viewModel.objectWillChange();
  QPointer<DownloadManagerViewModel> vm(&viewModel);
  QPointer<VideoDownloadFlow> self(this);
  const YtdownCall call = YtdownClient::shared().getDirectLink(
      quality.mediaUrl, &viewModel,
      [self, vm, item, generation](const QString& text) {
        if (!self || !vm || !self->stillWanted(*vm, item, generation)) return;
        item->setDownloadSpeed(QStringLiteral("Processing: ") + text);
        vm->objectWillChange();
      },
      [self, vm, item, generation](const YtdownResult<YtdownClient::DirectLink>& result) {
        if (!self || !vm || !self->stillWanted(*vm, item, generation)) return;
        // The entry is finished before the result is checked, so both a failure and a success
        // leave no resolution behind.
        self->finish(item->id(), generation);
        if (!result.ok()) return self->fail(*vm, item, result.error().localizedDescription);
        // The service's own file name is not used: the record keeps its name.
        // The headers it carries came with the video page: they stay only on the page's own host.
        item->moveTo(result.value().fileUrl);
        item->setStatus(Status::waiting);
        item->setDownloadSpeed(QStringLiteral("0.000 KB"));
        vm->saveDownloads();
        dlog(QStringLiteral("✅ Video file link ready: ") + item->fileName());
        // The record is set to waiting and saved first, so the engine starts it from a persisted
        // state.
        vm->startNormalDownload(item, false);
      });
  // The same ownership check applies as in resolveYouTubeDirectURL. The conversion's handle
  // replaces the listing's handle for a later cancel.
  if (auto it = resolutions_.find(item->id()); it != resolutions_.end() && it->second.generation == generation) {
    it->second.call = call;
  }
}

bool VideoDownloadFlow::stillWanted(DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                                    quint64 generation) {
  const auto it = resolutions_.find(item->id());
  if (it == resolutions_.end() || it->second.generation != generation) return false;
  // The record's identity is compared, not just its id: a different object listed under the same
  // id counts as removed.
  if (viewModel.findDownload(item->id()) == item && item->status() == Status::downloading) return true;
  dlog(QStringLiteral("⏹️ Video resolution dropped: the download was paused, stopped or removed: ") + item->fileName());
  YtdownCall call = it->second.call;
  resolutions_.erase(it);
  call.cancel();  // its answer finds no resolution and ends there
  return false;
}

void VideoDownloadFlow::fail(DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                             const QString& reason) {
  manager::failUnserved(item, reason);
  QPointer<DownloadManagerViewModel> vm(&viewModel);
  // Only the refresh and the save are posted. The record itself was failed synchronously by
  // failUnserved.
  platform::Dispatch::async(&viewModel, [vm] {
    vm->objectWillChange();
    vm->saveDownloads();
  });
}

void VideoDownloadFlow::finish(const QUuid& id, quint64 generation) {
  // The generation check keeps a stale resolution's finish from erasing a newer resolution of the
  // same record.
  const auto it = resolutions_.find(id);
  if (it != resolutions_.end() && it->second.generation == generation) resolutions_.erase(it);
}

}  // namespace sources
