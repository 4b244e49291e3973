/*
 * Turns a link typed or handed over into a download record: refusal check, binding of request
 * headers to their origin, optional link resolution, limit and duplicate checks, then insertion
 * and start. submit sends file-host download pages through WrapperURLResolver and everything else
 * through addDownload, which resolves the link with resolver_ unless it names a video site. Both
 * paths meet in createRecord. Asynchronous callbacks hold QPointers to the flow and the view model
 * and drop their work if either is gone. resolveLinkInBackground probes the URL field for its size
 * and final address, and a generation counter discards stale replies.
 */
#include "sources/AddDownloadFlow.h"

#include "manager/ManagerServices.h"
#include "model/SiteDomains.h"
#include "model/URLParts.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/HeaderScope.h"
#include "platform/Log.h"
#include "sources/WrapperURLResolver.h"

#include <QCoreApplication>

namespace sources {
namespace {

using manager::DownloadManagerViewModel;
using platform::dlog;
using ViewModelRef = QPointer<DownloadManagerViewModel>;

// The link as a URL, when the text parses as one.
std::optional<QUrl> parsed(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  // Unlike the choices helper of the same name, this one also requires a scheme.
  if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

// True when the add path refuses the link; the caller hears why.
bool refused(const QString& link, const AddDownloadFlow::Added& onAdded) {
  const std::optional<QString> reason = AddDownloadFlow::refusal(link);
  if (!reason) return false;
  dlog(QStringLiteral("🚫 Download refused (") + *reason + QStringLiteral("): ") + link);
  if (onAdded) onAdded({AddOutcome::Kind::refused, nullptr, *reason, {}});
  return true;
}

}  // namespace

std::optional<QString> AddDownloadFlow::refusal(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  // Checked first, so a non-web link gets this message even if it also carries credentials.
  if (!model::isWebURL(parsed)) {
    return QCoreApplication::translate("AddDownload", "Only http and https links can be downloaded.");
  }
  // The engine never sends credentials written into a link, and a record never keeps them.
  if (model::RawURL::split(url).hasUserInfo) {
    return QCoreApplication::translate("AddDownload", "Links with a user name or password cannot be downloaded.");
  }
  return std::nullopt;
}

AddDownloadFlow::AddDownloadFlow(QObject* parent) : AddDownloadFlow(LinkResolver::Limits{}, parent) {}

// resolver_ is built with no parent-like first argument and the given limits; the one-argument
// constructor passes default limits.
AddDownloadFlow::AddDownloadFlow(LinkResolver::Limits limits, QObject* parent)
    : QObject(parent), resolver_(nullptr, limits) {}

// Aborts a background probe still in flight when the flow goes away.
AddDownloadFlow::~AddDownloadFlow() { probe_.abort(); }

RequestHeaders AddRequest::headers() const {
  // Missing values become empty strings, and the origin defaults to the request's own URL.
  return {userAgent.value_or(QString()), referer.value_or(QString()), cookie.value_or(QString()),
          headersOrigin.value_or(QUrl(url, QUrl::StrictMode))};
}

AddRequest AddDownloadFlow::withHeadersFor(AddRequest request, const QUrl& target) {
  const RequestHeaders headers = request.headers();
  // Headers are judged only when at least one is present; they are either all kept or all dropped.
  const bool carries = request.userAgent || request.referer || request.cookie;
  if (carries && !platform::headersMayGo(headers.origin, target)) {
    // The log line appears only when something non-empty was actually dropped.
    if (!headers.isEmpty()) {
      dlog(QStringLiteral("🛡️ Request headers kept back: they belong to another host than ") + target.host());
    }
    request.userAgent.reset();
    request.referer.reset();
    request.cookie.reset();
  }
  return request;
}

PendingRequest AddDownloadFlow::takePendingRequest(DownloadManagerViewModel& viewModel, PendingParts parts) {
  // Reads a pending value and clears it only when it held something, so an already-empty field is
  // not set again.
  const auto take = [](manager::Published<QString>& pending) {
    QString value = pending();
    if (!value.isEmpty()) pending.set(QString());
    return value;
  };
  PendingRequest taken;
  // PendingParts::headers takes only the header fields, PendingParts::shown only URL and file
  // name, and any other value takes both.
  if (parts != PendingParts::headers) {
    taken.url = take(viewModel.pendingURL);
    taken.fileName = take(viewModel.pendingFileName);
  }
  if (parts != PendingParts::shown) {
    taken.userAgent = take(viewModel.pendingUserAgent);
    taken.referer = take(viewModel.pendingReferer);
    taken.cookie = take(viewModel.pendingCookie);
    taken.headersOrigin = take(viewModel.pendingHeadersOrigin);
  }
  return taken;
}

void AddDownloadFlow::dropPendingRequest(DownloadManagerViewModel& viewModel) {
  // Resets the size and clears only the header fields; the pending URL and file name stay.
  viewModel.pendingFileSize.set(0);
  takePendingRequest(viewModel, PendingParts::headers);
}

RequestHeaders AddDownloadFlow::pendingHeaders(const DownloadManagerViewModel& viewModel, const QUrl& shown) {
  const QString origin = viewModel.pendingHeadersOrigin();
  return {viewModel.pendingUserAgent(), viewModel.pendingReferer(), viewModel.pendingCookie(),
          origin.isEmpty() ? shown : QUrl(origin, QUrl::StrictMode)};
}

// ---- Adding -----------------------------------------------------------------------------------

void AddDownloadFlow::addDownload(DownloadManagerViewModel& viewModel, AddRequest request, Added onAdded) {
  dlog(QStringLiteral("🔗 Resolving link for: ") + request.url);
  if (refused(request.url, onAdded)) return;
  const std::optional<QUrl> url = parsed(request.url);
  // Headers are bound to the entered link before any resolution, so they cannot travel on to a
  // host the link redirects to.
  request = withHeadersFor(std::move(request), *url);
  // Links that name a video site skip resolution and keep the entered URL and name.
  if (model::SiteDomains::current().mentionsVideoSite(request.url)) {
    const QString finalUrl = request.url;
    const QString name = request.fileName;
    createRecord(viewModel, finalUrl, name, std::move(request), std::move(onAdded));
    return;
  }
  ViewModelRef vm(&viewModel);
  QPointer<AddDownloadFlow> self(this);
  // The request and onAdded are captured by copy, since the caller's objects are gone when the
  // resolver answers.
  resolver_.resolve(*url, request.headers(), [self, vm, request, onAdded](const Result<ResolvedLink>& result) {
    if (!self || !vm) return;
    QString finalUrl = request.url;
    QString name = request.fileName;
    if (result.ok()) {
      const ResolvedLink& link = result.value();
      finalUrl = link.url.toString(QUrl::FullyEncoded);
      // An empty name or the literal "download" counts as having no name at all.
      const bool nameless = name.isEmpty() || name == QLatin1String("download");
      if (link.fileName && (nameless || (request.fileNameIsStandIn && link.namedByServer()))) name = *link.fileName;
      dlog(QStringLiteral("✅ Link resolved: ") + finalUrl);
    } else {
      // On failure the record is still made, with the entered URL and name.
      dlog(QStringLiteral("⚠️ Link resolution failed, falling back to original URL: ") + result.error().description);
    }
    self->createRecord(*vm, finalUrl, name, request, onAdded);
  });
}

// Takes the URL as already final: no resolution, only the refusal check.
void AddDownloadFlow::addResolvedDownload(DownloadManagerViewModel& viewModel, AddRequest request, Added onAdded) {
  const QString finalUrl = request.url;
  const QString name = request.fileName;
  if (refused(finalUrl, onAdded)) return;
  createRecord(viewModel, finalUrl, name, std::move(request), std::move(onAdded));
}

void AddDownloadFlow::createRecord(DownloadManagerViewModel& viewModel, const QString& finalUrl, const QString& name,
                                   AddRequest request, Added onAdded) {
  // Sanitized before the duplicate check, so the comparison uses the name the record will get.
  const QString fileName = platform::FileNames::sanitize(name);
  // The limit counts active downloads; reaching kDownloadLimit refuses the add and raises the
  // warning flag.
  if (viewModel.performanceManager().activeDownloadCount() >= kDownloadLimit) {
    dlog(QStringLiteral("⚠️ Cannot add new download - limit reached (") + QString::number(kDownloadLimit) +
         QStringLiteral(" downloads)"));
    if (viewModel.performanceManager().activeDownloadCount() >= kDownloadLimit) viewModel.showDownloadLimitWarning.set(true);
    if (onAdded) {
      onAdded({AddOutcome::Kind::refused, nullptr,
               QStringLiteral("Cannot add new download: the limit of ") + QString::number(kDownloadLimit) +
                   QStringLiteral(" active downloads is reached"),
               {}});
    }
    return;
  }

  // From here on the request stands for the final URL; its headers stay bound to the URL they came with.
  if (!request.headersOrigin) request.headersOrigin = QUrl(request.url, QUrl::StrictMode);
  request.url = finalUrl;
  // A duplicate needs the same final URL, sanitized name and save path; the same file in another
  // folder is added as a new record.
  for (const model::DownloadItemPtr& existing : viewModel.downloads()) {
    if (existing->url() != finalUrl || existing->fileName() != fileName || existing->savePath() != request.savePath) {
      continue;
    }
    dlog(QStringLiteral("⚠️ Download already in the list: ") + fileName);
    // The dialog's wording depends on whether the existing record's files are already complete on
    // disk.
    const bool complete = viewModel.checkExistingFiles(*existing).state ==
                          DownloadManagerViewModel::ExistingFileState::complete;
    const auto type = complete ? DownloadManagerViewModel::DialogType::downloadAlreadyExistsComplete
                               : DownloadManagerViewModel::DialogType::downloadAlreadyExists;
    request.fileName = fileName;
    // The caller is told "asked" at once; the dialog itself is queued through Dispatch::async and
    // its answer arrives through completeUnifiedDownloadDialog.
    if (onAdded) onAdded({AddOutcome::Kind::asked, nullptr, {}, fileName});
    ViewModelRef vm(&viewModel);
    QPointer<AddDownloadFlow> self(this);
    platform::Dispatch::async(&viewModel, [self, vm, type, existing, request, onAdded] {
      if (self && vm) self->promptUnifiedDownloadDialog(*vm, type, existing, request, onAdded);
    });
    return;
  }

  // A size found by the background probe seeds the record; otherwise it starts at 0.
  const qint64 size = viewModel.pendingFileSize() > 0 ? viewModel.pendingFileSize() : 0;
  const model::DownloadItemPtr item = makeRecord(fileName, size, request);
  // The pending request is dropped only once a record exists, so a refused or duplicate add leaves
  // it in place.
  dropPendingRequest(viewModel);
  insertAndStart(viewModel, item, onAdded);
}

model::DownloadItemPtr AddDownloadFlow::makeRecord(const QString& fileName, qint64 size, const AddRequest& request) {
  // The request's user agent, referer and cookie go with the record only where they may go.
  const AddRequest bound = withHeadersFor(request, QUrl(request.url, QUrl::StrictMode));
  auto item = std::make_shared<model::DownloadItem>(fileName, bound.url, size, bound.fileType);
  item->setSavePath(bound.savePath);
  item->setChunks(bound.connections);
  item->setCookiesPath(bound.cookiesPath);
  if (bound.userAgent) item->setUserAgent(*bound.userAgent);
  if (bound.referer) item->setReferer(*bound.referer);
  if (bound.cookie) item->setCookie(*bound.cookie);
  item->resetElapsedTime();
  return item;
}

void AddDownloadFlow::insertAndStart(DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                                     const Added& onAdded) {
  // The record is saved before it starts, and onAdded hears of it only after the start call.
  viewModel.addDownload(item);
  viewModel.saveDownloads();
  dlog(QStringLiteral("✅ Download added: ") + item->fileName());
  viewModel.startDownload(item, false);
  if (onAdded) onAdded({AddOutcome::Kind::added, item, {}, item->fileName()});
}

// ---- The conflict question --------------------------------------------------------------------

void AddDownloadFlow::promptUnifiedDownloadDialog(DownloadManagerViewModel& viewModel,
                                                  DownloadManagerViewModel::DialogType type,
                                                  const model::DownloadItemPtr& existing, AddRequest request,
                                                  Added onAdded) {
  // The completion closure is stored on the view model, and the dialog calls it with the user's
  // choice.
  viewModel.unifiedDialogInfo.set(DownloadManagerViewModel::UnifiedDialogInfo{
      type, request.fileName, DownloadManagerViewModel::formatBytes(existing->fileSize()), existing});
  ViewModelRef vm(&viewModel);
  QPointer<AddDownloadFlow> self(this);
  viewModel.unifiedDialogCompletion = [self, vm, request, existing, onAdded](DownloadManagerViewModel::FileAction action) {
    if (self && vm) self->completeUnifiedDownloadDialog(*vm, action, request, existing, onAdded);
  };
  viewModel.showUnifiedDownloadDialog.set(true);
}

void AddDownloadFlow::completeUnifiedDownloadDialog(DownloadManagerViewModel& viewModel,
                                                    DownloadManagerViewModel::FileAction action,
                                                    const AddRequest& request, const model::DownloadItemPtr& existing,
                                                    Added onAdded) {
  using FileAction = DownloadManagerViewModel::FileAction;
  using Status = model::DownloadItem::Status;
  switch (action) {
    case FileAction::download: {
      // A fresh record with size 0; nameForSecondDownload gives it a name that differs from the
      // existing one.
      const model::DownloadItemPtr copy = makeRecord(request.fileName, 0, request);
      copy->setFileName(viewModel.nameForSecondDownload(*copy));
      dlog(QStringLiteral("📥 Adding a second download under a new name: ") + copy->fileName());
      insertAndStart(viewModel, copy, onAdded);
      return;
    }
    case FileAction::useExisting:
      // The dialog's buttons restart the record before they answer (it then waits for its start):
      // it is started once, never twice.
      if (!existing || existing->status() == Status::downloading || existing->status() == Status::waiting) return;
      existing->setStatus(Status::waiting);
      viewModel.startDownload(existing, false);
      return;
    // These choices add or start nothing on this path.
    case FileAction::resume:
    case FileAction::redownload:
    case FileAction::redownloadNewName:
    case FileAction::skip:
    case FileAction::cancel:
      return;
  }
}

// ---- File host pages --------------------------------------------------------------------------

bool AddDownloadFlow::submit(DownloadManagerViewModel& viewModel, AddRequest request, Added onAdded) {
  // Returns false only for a refused link; true means the link was handed on, although the limit
  // or duplicate check may still stop it later.
  dlog(QStringLiteral("📥 Adding download: ") + request.url);
  if (refused(request.url, onAdded)) return false;
  const std::optional<QUrl> url = parsed(request.url);
  if (!model::SiteDomains::current().isFileHostDownloadPage(*url)) {
    addDownload(viewModel, std::move(request), std::move(onAdded));
    return true;
  }
  dlog(QStringLiteral("🔄 Akirabox wrapper URL detected in ViewModel - resolving redirect..."));
  // As in addDownload, the headers are bound to the page URL before the page resolver sees them.
  request = withHeadersFor(std::move(request), *url);
  if (!request.cookie.value_or(QString()).isEmpty()) dlog(QStringLiteral("🍪 Using cookies for akirabox redirect resolution"));
  dlog(QStringLiteral("🔄 Starting akirabox redirect resolution for: ") + request.url);
  const WrapperURLResolver::Request page{*url, request.cookie, request.referer,
                                              request.userAgent.value_or(QString())};
  ViewModelRef vm(&viewModel);
  QPointer<AddDownloadFlow> self(this);
  WrapperURLResolver::resolve(page, this, [self, vm, request, onAdded](std::optional<QUrl> finalUrl,
                                                                            const QString& error) {
    // Only the flow is checked here; the view model is checked once the response has been queued.
    if (self) self->handleAkiraboxRedirectResponse(vm, std::move(finalUrl), error, request, onAdded);
  });
  return true;
}

void AddDownloadFlow::handleAkiraboxRedirectResponse(ViewModelRef viewModel, std::optional<QUrl> finalUrl,
                                                     const QString& error, AddRequest request, Added onAdded) {
  QPointer<AddDownloadFlow> self(this);
  platform::Dispatch::async(this, [self, viewModel, finalUrl, error, request, onAdded]() mutable {
    if (!self || !viewModel) return;
    if (!finalUrl) {
      dlog(QStringLiteral("❌ Akirabox redirect resolution error: ") + error);
      // On error the page URL itself is added unresolved, still through the refusal check.
      self->addResolvedDownload(*viewModel, request, onAdded);
      return;
    }
    const QString text = finalUrl->toString(QUrl::FullyEncoded);
    dlog(QStringLiteral("✅ Akirabox resolved final URL: ") + text);
    // The headers stay bound to the page they came with, not to the request's new URL.
    if (!request.headersOrigin) request.headersOrigin = QUrl(request.url, QUrl::StrictMode);
    // The file name is rederived from the final URL by model::fileNameFromResolvedURL, which also
    // gets the current name.
    request.fileName = model::fileNameFromResolvedURL(*finalUrl, request.fileName);
    request.url = text;
    self->addResolvedDownload(*viewModel, request, onAdded);
  });
}

// ---- The background probe ---------------------------------------------------------------------

void AddDownloadFlow::resolveLinkInBackground(DownloadManagerViewModel& viewModel, const QString& text,
                                              const RequestHeaders& headers) {
  // Bumping the generation and aborting first means any reply still in flight is ignored, even
  // when the new text is no URL.
  ++probeGeneration_;
  probe_.abort();
  const std::optional<QUrl> url = parsed(text);
  // The displayed fields are reset on every call; the spinner shows only when a probe will
  // actually start.
  viewModel.isResolvingLink.set(url.has_value());
  viewModel.resolvedFileSize.set(QString());
  viewModel.pendingResolvedURL.set(QString());
  if (!url) return;
  dlog(QStringLiteral("🔍 Resolving link in background: ") + text);
  const uint64_t generation = probeGeneration_;
  ViewModelRef vm(&viewModel);
  QPointer<AddDownloadFlow> self(this);
  probe_ = resolver_.resolve(*url, headers, [self, vm, generation](const Result<ResolvedLink>& result) {
    // A probe that a newer one superseded publishes nothing.
    if (!self || !vm || generation != self->probeGeneration_) return;
    vm->isResolvingLink.set(false);
    if (!result.ok()) {
      vm->resolvedFileSize.set(QStringLiteral("Error checking"));
      dlog(QStringLiteral("❌ Background resolution failed: ") + result.error().description);
      return;
    }
    const ResolvedLink& link = result.value();
    vm->pendingResolvedURL.set(link.url.toString(QUrl::FullyEncoded));
    // A missing size or one below 1 shows "Unknown Size" and leaves pendingFileSize unchanged.
    if (!link.size || *link.size < 1) {
      vm->resolvedFileSize.set(QStringLiteral("Unknown Size"));
      dlog(QStringLiteral("⚠️ Background resolution: Size unknown"));
    } else {
      vm->resolvedFileSize.set(DownloadManagerViewModel::formatBytes(*link.size));
      vm->pendingFileSize.set(*link.size);
      dlog(QStringLiteral("✅ Background resolution success. Size: ") + vm->resolvedFileSize());
    }
    if (link.fileName && !link.fileName->isEmpty()) dlog(QStringLiteral("📄 Detected filename: ") + *link.fileName);
  });
}

// ---- Notifications ---------------------------------------------------------------------------

void AddDownloadFlow::sendDownloadStartedNotification(const QString& fileName) {
  const QString title = QStringLiteral("Download Started");
  const QString body = (fileName.isEmpty() ? QStringLiteral("Unknown") : fileName) + QStringLiteral(" has been added to Dravolin");
  // An installed notifier_ hook takes the place of the shared announcement service.
  if (notifier_) {
    notifier_(title, body);
    return;
  }
  manager::ManagerServices::shared().notifications().sendAnnouncement(title, body);
}

}  // namespace sources
