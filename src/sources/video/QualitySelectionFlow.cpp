/*
 * Runs the video quality sheet: open stores the page in the view model and lists qualities through
 * YtdownClient, selectQuality starts a conversion, and its direct link either completes a waiting
 * placeholder download or is submitted as a new download through AddDownloadFlow. session_ numbers
 * sheets and listingGeneration_ numbers listings; callbacks compare them and hold QPointers, so
 * answers for a closed sheet or a destroyed object touch nothing current. marked_ holds the
 * placeholders this flow may complete or delete, and converting_ counts running conversions per
 * placeholder so that none is deleted under a conversion.
 */
#include "sources/video/QualitySelectionFlow.h"

#include "manager/DownloadManagerViewModel.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "sources/AddDownloadFlow.h"
#include "sources/video/VideoDownloadFlow.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace sources {
namespace {

using manager::DownloadManagerViewModel;
using platform::dlog;
using Status = model::DownloadItem::Status;

// The name a converted video is saved under: the page's, unless it names nothing or only stands
// in for a name, and the service gave one.
QString nameForLink(const QualitySelectionFlow::Page& page, const QString& serviceName) {
  const bool namesNothing = page.fileName.isEmpty() || page.fileName == QLatin1String("Unknown");
  return (namesNothing || page.fileNameIsStandIn) && !serviceName.isEmpty() ? serviceName : page.fileName;
}

// The add request of a download from the sheet: a video-type file with 16 connections and no cookie
// file, whose headers belong to the page they came with.
AddRequest requestFor(const QualitySelectionFlow::Page& page, const QString& url, const QString& fileName) {
  AddRequest request;
  request.url = url;
  request.fileName = fileName;
  request.fileType = model::DownloadItem::FileType::video;
  request.savePath = page.savePath;
  request.connections = 16;
  request.userAgent = page.userAgent;
  request.referer = page.referer;
  request.cookie = page.cookie;
  // StrictMode parsing: a malformed page URL gives an invalid origin rather than a repaired one.
  request.headersOrigin = QUrl(page.url, QUrl::StrictMode);
  return request;
}

}  // namespace

QualitySelectionFlow::QualitySelectionFlow(AddDownloadFlow& add, QObject* parent) : QObject(parent), add_(add) {}

QualitySelectionFlow::~QualitySelectionFlow() = default;

// ---- Opening ------------------------------------------------------------------------------------

void QualitySelectionFlow::showYtdownQualitySheet(DownloadManagerViewModel& viewModel, const QString& pageUrl,
                                                  const QString& fileName, const model::DownloadItemPtr& placeholder) {
  Page page;
  page.url = pageUrl;
  page.fileName = fileName;
  open(viewModel, page, placeholder);
}

void QualitySelectionFlow::openForPage(DownloadManagerViewModel& viewModel, const Page& page) {
  open(viewModel, page, nullptr);
}

void QualitySelectionFlow::open(DownloadManagerViewModel& viewModel, const Page& page,
                                const model::DownloadItemPtr& placeholder) {
  // The earlier sheet ends without stopping its conversions; their callbacks then carry an old
  // session and only add or clean up.
  if (sessionOpen_) endSession(viewModel, /*stopConversions=*/false);
  ++session_;
  sessionOpen_ = true;
  page_ = page;
  placeholder_ = placeholder;
  if (placeholder) {
    // Only marked placeholders may be completed or deleted here.
    marked_.insert(placeholder->id());
    dlog(QStringLiteral("⏸️ Video kept waiting for its quality: ") + placeholder->fileName());
  }
  dlog(QStringLiteral("🎬 Quality selection for ") + page.url);
  // These fields keep the page so that retryStandardDownload can rebuild it while the sheet is
  // shown.
  viewModel.ytdownPendingURL.set(page.url);
  viewModel.ytdownPendingSavePath.set(page.savePath);
  viewModel.ytdownPendingFileName.set(page.fileName);
  viewModel.ytdownPendingUserAgent.set(page.userAgent);
  viewModel.ytdownPendingReferer.set(page.referer);
  viewModel.ytdownPendingCookie.set(page.cookie);
  // A conversion still running for an earlier sheet does not show in this one.
  if (viewModel.isProcessingYtdown()) viewModel.isProcessingYtdown.set(false);
  viewModel.ytdownQualities.set({});
  viewModel.isFetchingQualities.set(true);
  viewModel.showQualitySelection.set(true);
  fetchQualities(viewModel, page.url);
}

// ---- Listing ------------------------------------------------------------------------------------

void QualitySelectionFlow::fetchQualities(DownloadManagerViewModel& viewModel, const QString& pageUrl) {
  const quint64 generation = ++listingGeneration_;
  // Only the newest listing is kept: an older one that is still running goes.
  std::exchange(listing_, {}).cancel();
  QPointer<QualitySelectionFlow> self(this);
  QPointer<DownloadManagerViewModel> vm(&viewModel);
  listing_ = YtdownClient::shared().fetchQualities(
      pageUrl, &viewModel, [self, vm, generation](const YtdownResult<std::vector<YtdownQuality>>& result) {
        // This also drops an answer made stale by endSession's generation bump.
        if (!self || !vm || generation != self->listingGeneration_) return;
        self->listing_ = {};
        if (result.ok()) {
          vm->ytdownQualities.set(result.value());
          vm->isFetchingQualities.set(false);
          return;
        }
        vm->isFetchingQualities.set(false);
        vm->ytdownProcessingMessage.set(QStringLiteral("Error fetching qualities. Please try again."));
      });
}

// ---- Choosing -----------------------------------------------------------------------------------

void QualitySelectionFlow::selectQuality(DownloadManagerViewModel& viewModel, const YtdownQuality& quality) {
  viewModel.isProcessingYtdown.set(true);
  viewModel.ytdownProcessingMessage.set(QStringLiteral("Preparing download..."));
  dlog(QStringLiteral("🎬 Quality chosen: ") + quality.mediaRes + QStringLiteral(" ") + quality.mediaQuality);
  // The pick freezes this sheet's session, page and placeholder (held weakly), so a later sheet
  // does not change what this conversion completes.
  const Pick pick{session_, page_, placeholder_};
  // Counted, not flagged: two picks for one placeholder make 2, and it stays protected until both
  // answer.
  if (const auto placeholder = pick.placeholder.lock()) converting_[placeholder->id()] += 1;

  QPointer<QualitySelectionFlow> self(this);
  QPointer<DownloadManagerViewModel> vm(&viewModel);
  const quint64 session = pick.session;
  const YtdownCall call = YtdownClient::shared().getDirectLink(
      quality.mediaUrl, &viewModel,
      [self, vm, session](const QString& text) {
        // Reports that arrive after the conversion ended change nothing.
        if (!self || !vm || session != self->session_ || !vm->isProcessingYtdown()) return;
        vm->ytdownProcessingMessage.set(QStringLiteral("Processing: ") + text);
      },
      [self, vm, pick](const YtdownResult<YtdownClient::DirectLink>& result) {
        if (!self || !vm) return;
        if (const auto placeholder = pick.placeholder.lock()) {
          const auto it = self->converting_.find(placeholder->id());
          // The count drops before linkReady or conversionFailed runs, so their removal check sees
          // this conversion as over; at zero the entry is erased so contains() turns false.
          if (it != self->converting_.end() && --it.value() <= 0) self->converting_.erase(it);
        }
        // A link from an older sheet is still used: the pick carries everything it needs.
        if (result.ok()) return self->linkReady(*vm, pick, result.value());
        // A conversion stopped with its sheet: the sheet's closing took care of the rest.
        if (result.error().kind == YtdownError::Kind::cancelled) return;
        self->conversionFailed(*vm, pick, result.error().localizedDescription);
      });
  // Finished calls are pruned, so conversions_ holds only what endSession may cancel.
  conversions_.erase(std::remove_if(conversions_.begin(), conversions_.end(),
                                    [](const YtdownCall& c) { return !c.isRunning(); }),
                     conversions_.end());
  conversions_.push_back(call);
}

void QualitySelectionFlow::linkReady(DownloadManagerViewModel& viewModel, const Pick& pick,
                                     const YtdownClient::DirectLink& link) {
  // Only the current sheet's UI closes; a link from an earlier sheet leaves a newer open sheet
  // alone.
  if (pick.session == session_) {
    viewModel.isProcessingYtdown.set(false);
    viewModel.showQualitySelection.set(false);
    if (sessionOpen_) {
      // The sheet is done; the placeholder is completed below, not removed.
      sessionOpen_ = false;
      placeholder_.reset();
      std::exchange(listing_, {}).cancel();
    }
  }
  const QString fileName = nameForLink(pick.page, link.fileName);
  const auto placeholder = pick.placeholder.lock();
  // Completion needs the placeholder to be still marked and still the very item the view model
  // holds under its id; otherwise a new download is added.
  if (placeholder && marked_.contains(placeholder->id()) && viewModel.findDownload(placeholder->id()) == placeholder) {
    completePlaceholder(viewModel, placeholder, pick, link.fileUrl, fileName);
    return;
  }
  if (placeholder) marked_.remove(placeholder->id());
  dlog(QStringLiteral("📥 Adding the converted video: ") + fileName);
  AddRequest request = requestFor(pick.page, link.fileUrl, fileName);
  request.fileNameIsStandIn = pick.page.fileNameIsStandIn && fileName == pick.page.fileName;
  add_.submit(viewModel, request);
}

void QualitySelectionFlow::completePlaceholder(DownloadManagerViewModel& viewModel,
                                               const model::DownloadItemPtr& placeholder, const Pick& pick,
                                               const QString& fileUrl, const QString& fileName) {
  marked_.remove(placeholder->id());
  // Renamed only when the service's name was chosen.
  if (fileName != pick.page.fileName) placeholder->setFileName(platform::FileNames::sanitize(fileName));
  placeholder->moveTo(fileUrl);
  placeholder->setStatus(Status::waiting);
  placeholder->setDownloadSpeed(QStringLiteral("0.000 KB"));
  // Saved after the move to the new URL and before the start, so the stored list has the new URL.
  viewModel.saveDownloads();
  dlog(QStringLiteral("✅ Video download starts in its chosen quality: ") + placeholder->fileName());
  viewModel.startDownload(placeholder, false);
}

void QualitySelectionFlow::conversionFailed(DownloadManagerViewModel& viewModel, const Pick& pick,
                                            const QString& reason) {
  // A newer sheet has opened since this pick.
  if (pick.session != session_) {
    // Its sheet is gone: the placeholder goes with the conversion that was to complete it.
    removePlaceholder(viewModel, pick.placeholder);
    return;
  }
  viewModel.isProcessingYtdown.set(false);
  viewModel.ytdownProcessingMessage.set(QStringLiteral("Failed: ") + reason);
  QPointer<QualitySelectionFlow> self(this);
  QPointer<DownloadManagerViewModel> vm(&viewModel);
  const quint64 session = pick.session;
  // The failure text stays up for kCloseAfterFailureSeconds; the close is skipped if the user
  // closed the sheet or another sheet opened meanwhile.
  platform::Dispatch::asyncAfter(kCloseAfterFailureSeconds, this, [self, vm, session] {
    if (!self || !vm || session != self->session_ || !self->sessionOpen_) return;
    vm->showQualitySelection.set(false);
    self->endSession(*vm, /*stopConversions=*/false);
  });
  // endSession's removal skips a placeholder while a conversion runs, so with the sheet already
  // ended it is removed now.
  if (!sessionOpen_) removePlaceholder(viewModel, pick.placeholder);
}

// ---- Closing ------------------------------------------------------------------------------------

void QualitySelectionFlow::closeQualitySelection(DownloadManagerViewModel& viewModel) {
  dlog(QStringLiteral("🎬 Quality selection closed"));
  viewModel.showQualitySelection.set(false);
  // Cancelled conversions answer with the cancelled kind, which their callbacks ignore.
  endSession(viewModel, /*stopConversions=*/true);
}

void QualitySelectionFlow::retryStandardDownload(DownloadManagerViewModel& viewModel) {
  viewModel.showQualitySelection.set(false);
  Page page;
  page.url = viewModel.ytdownPendingURL();
  page.fileName = viewModel.ytdownPendingFileName();
  page.savePath = viewModel.ytdownPendingSavePath();
  page.userAgent = viewModel.ytdownPendingUserAgent();
  page.referer = viewModel.ytdownPendingReferer();
  page.cookie = viewModel.ytdownPendingCookie();
  dlog(QStringLiteral("📥 Standard download of the video page: ") + page.url);
  // The session ends before the submit, removing any placeholder still waiting, and the page goes
  // in as an ordinary download of its own URL.
  endSession(viewModel, /*stopConversions=*/true);
  add_.submit(viewModel, requestFor(page, page.url, page.fileName));
}

void QualitySelectionFlow::endSession(DownloadManagerViewModel& viewModel, bool stopConversions) {
  sessionOpen_ = false;
  // Bumping the generation drops a listing answer already on its way, even if cancel does not stop
  // its callback.
  ++listingGeneration_;
  std::exchange(listing_, {}).cancel();
  // Emptied either way; calls that are not stopped run on and finish through their own Pick.
  std::vector<YtdownCall> calls = std::exchange(conversions_, {});
  if (stopConversions) {
    for (YtdownCall& call : calls) call.cancel();
    if (viewModel.isProcessingYtdown()) viewModel.isProcessingYtdown.set(false);
  }
  // placeholder_ is cleared either way; a placeholder with a running conversion survives here and
  // is settled by that conversion's answer.
  removePlaceholder(viewModel, std::exchange(placeholder_, {}));
}

void QualitySelectionFlow::removePlaceholder(DownloadManagerViewModel& viewModel,
                                             const std::weak_ptr<model::DownloadItem>& which) {
  const auto placeholder = which.lock();
  // A conversion still running for it decides; one that is completed or not ours stays.
  if (!placeholder || converting_.contains(placeholder->id()) || !marked_.remove(placeholder->id())) return;
  // Deleted only if the view model still holds this same item.
  if (viewModel.findDownload(placeholder->id()) != placeholder) return;
  dlog(QStringLiteral("🗑️ Video that waited for its quality removed: ") + placeholder->fileName());
  viewModel.deleteDownload(placeholder);
}

}  // namespace sources
