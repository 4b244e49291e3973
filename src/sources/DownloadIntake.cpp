/*
 * Routes every incoming download request through the add path's link check, then either into the
 * view model's pending fields for the quick-download window or straight into a record. Requests
 * from the newDownload notification, the extension's shared queue and browser takeovers go through
 * present(). present() shows one request at a time and queues the rest in waiting_. When the
 * presenter reports the window closed, showNextWaiting() brings up the oldest waiting request
 * whose view model still exists. Work that touches the view model is dispatched to its thread,
 * with the intake held by QPointer so that a destroyed intake ends the callback. Video requests go
 * on to the video and quality-selection flows.
 */
#include "sources/DownloadIntake.h"

#include "manager/ManagerServices.h"
#include "model/NotificationNames.h"
#include "model/SiteDomains.h"
#include "model/URLParts.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "sources/IntakeRequests.h"
#include "sources/WrapperPageResolver.h"

#include <QJsonArray>
#include <QPointer>
#include <QThread>

namespace sources {
namespace {

using manager::DownloadManagerViewModel;
using platform::dlog;

}  // namespace

DownloadIntake::DownloadIntake(QObject* parent) : DownloadIntake(LinkResolver::Limits{}, parent) {}

// qualities_ is built from flow_ only because it is declared after flow_ in the class, so that
// declaration order must be kept.
DownloadIntake::DownloadIntake(LinkResolver::Limits limits, QObject* parent) : QObject(parent), flow_(limits) {}

DownloadIntake::~DownloadIntake() = default;

// Each entry point calls this one wrapper, so every refusal is logged with its reason and link.
// The same reason text is what a receipt hears.
std::optional<QString> DownloadIntake::refusalOf(const QString& url) {
  std::optional<QString> reason = AddDownloadFlow::refusal(url);
  if (reason) dlog(QStringLiteral("🚫 Download request refused (") + *reason + QStringLiteral("): ") + url);
  return reason;
}

// The installed handler captures this, so it is only valid while the intake lives; setting a
// presenter replaces that presenter's earlier handler. With a null presenter, present() still
// writes the pending fields but no window opens.
void DownloadIntake::setQuickDownloadPresenter(QuickDownloadPresenter* presenter) {
  presenter_ = presenter;
  if (presenter_) presenter_->setWindowClosedHandler([this] { showNextWaiting(); });
}

std::optional<QString> DownloadIntake::present(DownloadManagerViewModel& viewModel, const Pending& pending,
                                               bool activate) {
  // One request at a time on screen; the others wait in the order they came.
  if (presenter_ && (presenter_->isShowingRequest() || !waiting_.empty())) {
    // The queue is also used when the window is idle but others still wait, so a newcomer never
    // jumps ahead of older requests. For example, with 32 already waiting, the 33rd is dropped and
    // its reason returned.
    if (static_cast<int>(waiting_.size()) >= kMaxWaitingRequests) {
      dlog(QStringLiteral("⚠️ Download request dropped: ") + QString::number(kMaxWaitingRequests) +
           QStringLiteral(" requests wait for the quick download window already: ") + pending.url);
      return QStringLiteral("Cannot add new download: ") + QString::number(kMaxWaitingRequests) +
             QStringLiteral(" requests already wait for the Quick Download window");
    }
    // The view model is kept through a QPointer, so a request whose view model was destroyed while
    // waiting is skipped later rather than shown.
    waiting_.push_back({&viewModel, pending, activate});
    dlog(QStringLiteral("⏳ Download request waits for the quick download window (") +
         QString::number(waiting_.size()) + QStringLiteral(" waiting)"));
    // The window is idle here only because the queue was not empty. The oldest request is shown
    // now, and the newcomer, pushed to the back, waits its turn.
    if (!presenter_->isShowingRequest()) showNextWaiting();
    return std::nullopt;
  }
  show(viewModel, pending, activate);
  return std::nullopt;
}

// Entries with a dead view model are discarded until a live one is found; only that one is shown,
// and the rest stay queued for the next close.
void DownloadIntake::showNextWaiting() {
  if (presenter_ && presenter_->isShowingRequest()) return;
  while (!waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    if (!next.viewModel) continue;
    show(*next.viewModel, next.pending, next.activate);
    return;
  }
}

// Every pending field is overwritten, size and headers included, so nothing from the previous
// request leaks into the window that showWindow opens.
void DownloadIntake::show(DownloadManagerViewModel& viewModel, const Pending& pending, bool activate) {
  viewModel.pendingURL.set(pending.url);
  viewModel.pendingFileName.set(pending.fileName);
  viewModel.pendingFileSize.set(pending.fileSize);
  viewModel.pendingUserAgent.set(pending.userAgent);
  viewModel.pendingReferer.set(pending.referer);
  viewModel.pendingCookie.set(pending.cookie);
  viewModel.pendingHeadersOrigin.set(pending.headersOrigin);
  if (activate) dlog(QStringLiteral("🪟 Bringing the quick download window forward"));
  if (presenter_) presenter_->showWindow(viewModel, activate);
}

// ---- "newDownload" ----------------------------------------------------------------------------

void DownloadIntake::handleNewDownloadNotification(DownloadManagerViewModel& viewModel, const QVariantMap& info) {
  // A request that cannot be read is dropped without any receipt call.
  const std::optional<NewDownloadRequest> request = readNewDownloadRequest(info);
  if (!request) return;
  if (const std::optional<QString> refusal = refusalOf(request->url)) {
    // A refusal is also answered on the view model's thread, the same place the accepted path
    // answers.
    if (request->receipt) platform::Dispatch::async(&viewModel, [receipt = request->receipt, refusal] { receipt(refusal); });
    return;
  }
  QPointer<DownloadIntake> self(this);
  platform::Dispatch::async(&viewModel, [self, vm = &viewModel, request = *request] {
    if (!self) return;
    // Runs on the view model's thread. activate is the inverse of showAddDownloadOnly, so such
    // requests bring the window up without taking focus.
    dlog(QStringLiteral("🎯 Dravolin: Intercepted download from ") + request.source);
    dlog(QStringLiteral("   Link: ") + request.url);
    dlog(QStringLiteral("   Name: ") + request.fileName);
    dlog(QStringLiteral("   Size: ") + DownloadManagerViewModel::formatBytes(request.fileSize));
    // A name the request did not give is left to the window, which takes the URL's as a stand-in.
    const std::optional<QString> dropped =
        self->present(*vm,
                      Pending{request.url, request.fileNameGiven ? request.fileName : QString(), request.fileSize,
                              request.userAgent, request.referer, request.cookie, request.headersOrigin},
                      !request.showAddDownloadOnly);
    // The receipt hears nothing when the request was shown or queued, and hears the drop reason
    // when the waiting queue was full.
    if (request.receipt) request.receipt(dropped);
  });
}

void DownloadIntake::handlePlistDownload(DownloadManagerViewModel& viewModel, const QUrl& url,
                                         const manager::DownloadInfo& info) {
  // The fully encoded form is what both the refusal check and the pending URL see.
  const QString text = url.toString(QUrl::FullyEncoded);
  // Emitted before the refusal check, so listeners also hear about links that are refused next.
  emit plistDownloadReceived(text, info.fileName, info.fileSize);
  dlog(QStringLiteral("⚡ handlePlistDownload: Showing Quick Download Window"));
  dlog(QStringLiteral("   Link: ") + text);
  dlog(QStringLiteral("   Name: ") + info.fileName);
  if (refusalOf(text)) return;
  // An empty name stays empty so the window falls back to the URL's name; a given name is
  // sanitized first.
  const QString name = info.fileName.isEmpty() ? QString() : platform::FileNames::sanitize(info.fileName);
  // Negative sizes are clamped to 0. No headers come with this path, and the window always takes
  // focus.
  present(viewModel, Pending{text, name, std::max<qint64>(0, info.fileSize), {}, {}, {}, {}}, true);
}

// ---- The extension's queue ----------------------------------------------------------------------

void DownloadIntake::checkPendingDownloadsFromExtension(DownloadManagerViewModel& viewModel) {
  auto& suite = platform::Defaults::suite(QString::fromLatin1(platform::Defaults::kAppGroup));
  const QString key = QString::fromLatin1(kPendingDownloadsKey);
  qsizetype count = 0;
  QJsonValue first;
  bool notAList = false;
  // The closure takes the first entry and stores the shortened list back, returning true only
  // then. A missing value, an empty list or a value that is not a list returns false and leaves
  // the stored value as it was.
  const bool taken = suite.update(key, [&](std::optional<QJsonValue>& value) {
    if (!value) return false;
    if (!value->isArray()) {
      notAList = true;
      return false;
    }
    QJsonArray list = value->toArray();
    if (list.isEmpty()) return false;
    // count is the size before removal. For example, three queued entries log "Found 3" and leave
    // two for later calls.
    count = list.size();
    first = list.takeAt(0);
    value = list;
    return true;
  });
  if (notAList) dlog(QStringLiteral("⚠️ The extension's queue is not a list; left as it is"));
  if (!taken) return;

  dlog(QStringLiteral("📥 Found ") + QString::number(count) + QStringLiteral(" pending downloads from Safari Extension"));
  // The entry is already out of the queue at this point, so the kinds skipped below are never
  // retried.
  const QueueEntry entry = readQueueEntry(first);
  switch (entry.kind) {
    case QueueEntry::Kind::notADictionary:
      dlog(QStringLiteral("⚠️ Skipped a queue entry that is not a dictionary"));
      return;
    case QueueEntry::Kind::incomplete:
      dlog(QStringLiteral("⚠️ Skipped a queue entry without its required texts"));
      return;
    // Video entries are not shown in the window; they are reposted as the video-site request
    // notification on the view model's thread, with their source fixed.
    case QueueEntry::Kind::video: {
      if (refusalOf(entry.url)) return;
      dlog(QStringLiteral("📥 Processing YouTube download: ") + entry.title + QStringLiteral(" (") + entry.quality +
           QStringLiteral(")"));
      const QVariantMap request{{QStringLiteral("url"), entry.url},
                                {QStringLiteral("title"), entry.title},
                                {QStringLiteral("quality"), entry.quality},
                                {QStringLiteral("source"), QStringLiteral("safari_extension")}};
      platform::Dispatch::async(&viewModel, [request] {
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kYoutubeDownloadRequest), request);
      });
      return;
    }
    case QueueEntry::Kind::file:
      break;
  }
  dlog(QStringLiteral("📥 Queue entry: detection ") + entry.detectionMethod + QStringLiteral(", redirects ") +
       (entry.hasRedirects ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral(", intermediate page ") +
       (entry.isIntermediatePage ? QStringLiteral("yes") : QStringLiteral("no")));
  // These entries end here with only the log line; the entry is already gone from the queue.
  if (entry.detectionMethod == QLatin1String("smart_analysis") && entry.hasRedirects) {
    dlog(QStringLiteral("🧠 Smart download system not available - URLSession removed"));
    return;
  }
  // The link is checked only after classification, so malformed entries are logged as malformed
  // rather than as refused.
  if (refusalOf(entry.url)) return;
  dlog(QStringLiteral("📥 Using standard download system"));
  QPointer<DownloadIntake> self(this);
  // Extension entries come up without focus. An empty header origin means the headers belong to
  // the entry's own URL.
  platform::Dispatch::async(&viewModel, [self, vm = &viewModel, entry] {
    // The size of an earlier request never carries over to this one.
    if (self) self->present(*vm, Pending{entry.url, entry.fileName, 0, entry.userAgent, entry.referrer, entry.cookie, {}}, false);
  });
}

// ---- Captured videos and video pages ------------------------------------------------------------

void DownloadIntake::addVideoDownload(DownloadManagerViewModel& viewModel, const QString& url, const QString& fileName,
                                      const model::DownloadItem::HeaderMap& headers, const QString& pageTitle,
                                      const QString& videoType) {
  // The record is made here directly, with no window and no conflict question; the link refusal is
  // the only check.
  dlog(QStringLiteral("📹 Adding video download with headers: ") + fileName);
  if (refusalOf(url)) return;
  // The size is 0 because it is not yet known, and the name is sanitized.
  auto item = std::make_shared<model::DownloadItem>(platform::FileNames::sanitize(fileName), url, 0,
                                                    model::DownloadItem::FileType::video);
  item->setSavePath(QStringLiteral("~/Downloads"));
  item->setChunks(16);
  item->setCustomHeaders(headers);
  item->setPageTitle(pageTitle);
  item->setVideoType(videoType);
  item->setIsStreamingVideo(true);
  // When the captured map holds these three headers, they are also copied into the record's own
  // fields.
  if (!headers.isEmpty()) {
    if (const auto v = headerValue(headers, "User-Agent")) item->setUserAgent(*v);
    if (const auto v = headerValue(headers, "Referer")) item->setReferer(*v);
    if (const auto v = headerValue(headers, "Cookie")) item->setCookie(*v);
  }
  // A video-site URL marks the record and keeps the page title as the video's title.
  if (model::SiteDomains::current().mentionsVideoSite(url)) {
    item->setIsYouTubeVideo(true);
    item->setActualVideoTitle(pageTitle);
  }
  // The record is added and saved before the sheet is shown or the download is started, so the
  // sheet works on a record already in the list.
  item->resetElapsedTime();
  viewModel.addDownload(item);
  viewModel.saveDownloads();
  if (item->isYouTubeVideo()) {
    // The record waits for the sheet, which completes or removes it; nothing else starts it.
    qualities_.showYtdownQualitySheet(viewModel, url, fileName, item);
    return;
  }
  viewModel.startNormalDownload(item, false);
}

void DownloadIntake::handleYouTubeDownloadNotification(DownloadManagerViewModel& viewModel, const QVariantMap& request) {
  // On the view model's thread the handoff is synchronous.
  if (QThread::currentThread() == viewModel.thread()) {
    video_.handleYouTubeDownloadNotification(viewModel, request);
    return;
  }
  // Posted from another thread: the record is made on the main thread.
  QPointer<DownloadIntake> self(this);
  platform::Dispatch::async(&viewModel, [self, vm = &viewModel, request] {
    if (self) self->video_.handleYouTubeDownloadNotification(*vm, request);
  });
}

void DownloadIntake::resolveYouTubeDirectURL(DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                                             const QString& pageUrl, const QString& quality) {
  video_.resolveYouTubeDirectURL(viewModel, item, pageUrl, quality);
}

bool DownloadIntake::awaitsQualityChoice(const model::DownloadItem& item) const {
  return qualities_.awaitsQualityChoice(item.id());
}

// The namespace qualifier is needed because this member's name hides the free function of the same
// name.
void DownloadIntake::resolveWrapperPage(const QUrl& url, ResolveCompletion completion) {
  sources::resolveWrapperPage(url, std::move(completion));
}

}  // namespace sources
