/*
 * Follows a wrapper web page in a headless web engine page until it leads to a file, and answers
 * with that file's URL. Requests queue in waiting_ and are handled one at a time. resolve enqueues
 * a Resolution task, scheduleNext posts startNext, and begin loads the URL in a WrapperPage under
 * a locked-down, lazily made profile, with a time limit. A navigation to a file server or a
 * download-like path, a download request, a finished load or a real load failure settles the page
 * and posts the answer. Releasing the current Resolution runs cleanup and schedules the next
 * request.
 */
#include "sources/web/AkiraboxRedirectResolver.h"

#include "model/SiteDomains.h"
#include "model/URLParts.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "sources/WebLinks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

namespace sources {
namespace {

// Chromium's code for a navigation that was cancelled (refused, stopped, turned into a download).
constexpr int kAbortedError = -3;

// A path ending in one of these suffixes is taken to be the file itself.
const QStringList& downloadExtensions() {
  static const QStringList extensions = {QStringLiteral("pkg"), QStringLiteral("zip"), QStringLiteral("rar"),
                                         QStringLiteral("7z"),  QStringLiteral("iso"), QStringLiteral("dmg"),
                                         QStringLiteral("exe"), QStringLiteral("bin"), QStringLiteral("tar"),
                                         QStringLiteral("gz")};
  return extensions;
}

bool hasDownloadExtension(const QUrl& url) {
  // Only the path's last suffix counts, case-insensitively: a path ending in .tar.gz gives gz and
  // matches. The query string is not looked at.
  return downloadExtensions().contains(QFileInfo(url.path()).suffix().toLower());
}

// The web engine ends the whole process when it is started as root with its sandbox on. The program
// never switches the sandbox off itself; it declines to start the engine instead.
bool engineWouldRefuseToStart() {
  // When not root, the engine starts normally.
  if (::geteuid() != 0) return false;
  const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  // Any non-empty value other than "0" means the environment already turned the sandbox off.
  if (!disabled.isEmpty() && disabled != "0") return false;
  if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) return false;
  return !QCoreApplication::arguments().contains(QStringLiteral("--no-sandbox"));
}

// Turns off each listed attribute, limits WebRTC to public interfaces, makes playback need a
// gesture and refuses unknown schemes. JavaScript itself is not in the list and keeps its default.
void lockDown(QWebEngineSettings* settings) {
  using S = QWebEngineSettings;
  for (S::WebAttribute off :
       {S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
        S::LocalContentCanAccessRemoteUrls, S::LocalContentCanAccessFileUrls, S::PluginsEnabled,
        S::PdfViewerEnabled, S::ErrorPageEnabled, S::FullScreenSupportEnabled, S::ScreenCaptureEnabled,
        S::WebGLEnabled, S::Accelerated2dCanvasEnabled, S::AutoLoadIconsForPage, S::TouchIconsEnabled,
        S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins,
        S::AllowWindowActivationFromJavaScript, S::HyperlinkAuditingEnabled, S::DnsPrefetchEnabled,
        S::NavigateOnDropEnabled, S::FocusOnNavigationEnabled}) {
    settings->setAttribute(off, false);
  }
  settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
  settings->setAttribute(S::PlaybackRequiresUserGesture, true);
  settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

}  // namespace

class AkiraboxRedirectResolver::Resolution : public Task<QUrl> {
 public:
  Resolution(AkiraboxRedirectResolver* owner, QUrl url, Completion completion)
      : Task(std::move(completion)), owner_(owner), url_(std::move(url)) {}
  const QUrl& url() const { return url_; }

 private:
  void release() override {
    // Acts only for the resolution being handled; one that ends while still waiting is simply
    // skipped by startNext. current_ is cleared before scheduling, so startNext finds no current
    // request.
    if (owner_ && owner_->current_ == this) {
      owner_->cleanup();
      owner_->current_ = nullptr;
      owner_->scheduleNext();
    }
  }
  // Guarded, because the resolver may be gone by the time the task is released.
  QPointer<AkiraboxRedirectResolver> owner_;
  QUrl url_;
};

AkiraboxRedirectResolver::AkiraboxRedirectResolver(QObject* parent) : AkiraboxRedirectResolver(Options{}, parent) {}

AkiraboxRedirectResolver::AkiraboxRedirectResolver(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

AkiraboxRedirectResolver::~AkiraboxRedirectResolver() {
  // Pages go before their profile.
  if (page_) delete page_.data();
  // Any other WrapperPage still a direct child, such as one waiting on deleteLater after cleanup,
  // is deleted here before the profile.
  for (WrapperPage* page : findChildren<WrapperPage*>(QString(), Qt::FindDirectChildrenOnly)) delete page;
  delete profile_;
}

AkiraboxRedirectResolver& AkiraboxRedirectResolver::shared() {
  static QPointer<AkiraboxRedirectResolver> resolver;
  // Made again if the earlier instance was destroyed; parented to the application object.
  if (!resolver) resolver = new AkiraboxRedirectResolver(QCoreApplication::instance());
  return *resolver;
}

void AkiraboxRedirectResolver::prepareApplication() {
  // The web engine needs this attribute set before the application object is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

Request AkiraboxRedirectResolver::resolve(const QUrl& url, Completion completion) {
  auto* resolution = new Resolution(this, url, std::move(completion));
  platform::dlog(QStringLiteral("🔍 Wrapper page: resolving ") + url.toString(QUrl::FullyEncoded));
  // Non-web URLs are answered through answerSoon without ever entering the queue.
  if (!model::isWebURL(url)) {
    resolution->answerSoon(SourceError{QString::fromLatin1(kErrorDomain), -1,
                                       QStringLiteral("Only http and https pages can be followed")});
    return resolution->handle();
  }
  waiting_.push_back(resolution);
  if (!current_) scheduleNext();
  return resolution->handle();
}

void AkiraboxRedirectResolver::scheduleNext() {
  // Several calls before the queued startNext runs collapse into one.
  if (nextScheduled_) return;
  nextScheduled_ = true;
  QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
}

void AkiraboxRedirectResolver::startNext() {
  nextScheduled_ = false;
  if (current_) return;
  while (!waiting_.empty()) {
    QPointer<Resolution> next = waiting_.front();
    waiting_.pop_front();
    // Skips resolutions that were destroyed or ended, for example cancelled, while waiting.
    if (next && !next->isEnded()) {
      begin(next);
      return;
    }
  }
}

void AkiraboxRedirectResolver::begin(Resolution* resolution) {
  // Set before any early failure, so release() recognises this resolution and moves on to the next
  // one.
  current_ = resolution;
  if (engineWouldRefuseToStart()) {
    fail(resolution, SourceError{QString::fromLatin1(kErrorDomain), -3,
                                 QStringLiteral("Pages cannot be followed while running as root")});
    return;
  }
  QWebEngineProfile* webProfile = profile();
  if (!webProfile) {
    fail(resolution, SourceError{QString::fromLatin1(kErrorDomain), -2,
                                 QStringLiteral("The web profile folder cannot be made")});
    return;
  }
  page_ = new WrapperPage(webProfile, this, this);
  // The page is captured, so a late signal from a previous page is dropped once page_ has moved
  // on.
  connect(page_, &QWebEnginePage::loadingChanged, this, [this, page = page_.data()](const QWebEngineLoadingInfo& info) {
    if (page == page_) loadingChanged(info);
  });
  resolution->setTimeLimit(options_.timeLimitMs, [this, resolution] { handleTimeout(resolution); });
  page_->load(resolution->url());
}

QWebEngineProfile* AkiraboxRedirectResolver::profile() {
  if (profile_) return profile_;
  const QString folder = options_.profileFolder.isEmpty()
                             ? platform::Paths::privateDir() + QStringLiteral("/web-profile")
                             : options_.profileFolder;
  // Made once and kept. If the 0700 folder cannot be created, nullptr is returned and this request
  // fails with -2; the next request tries again.
  if (!platform::Paths::ensureDir(folder, 0700)) return nullptr;
  profile_ = new QWebEngineProfile(QStringLiteral("wrapper-pages"), this);
  profile_->setPersistentStoragePath(folder + QStringLiteral("/storage"));
  profile_->setCachePath(folder + QStringLiteral("/cache"));
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setHttpUserAgent(QString::fromLatin1(kDesktopSafariUserAgent));
  profile_->setSpellCheckEnabled(false);
  lockDown(profile_->settings());
  connect(profile_, &QWebEngineProfile::downloadRequested, this, &AkiraboxRedirectResolver::downloadRequested);
  return profile_;
}

bool AkiraboxRedirectResolver::navigationRequested(const QUrl& url) {
  // The return value tells the page whether it may proceed. After settling, or with no current
  // request, every navigation is refused.
  if (!current_ || !page_ || page_->settled) return false;
  const model::SiteDomains& sites = model::SiteDomains::current();
  // A navigation toward the file is refused but becomes the answer; the refusal shows up later as
  // an aborted load, which loadingChanged ignores.
  if (sites.isFileServer(url) || hasDownloadExtension(url)) {
    platform::dlog(QStringLiteral("🎯 Wrapper page leads to the file: ") + url.toString(QUrl::FullyEncoded));
    settle([this, url](Resolution* resolution) { finish(resolution, url); });
    return false;
  }
  return true;
}

void AkiraboxRedirectResolver::redirectNoted(const QUrl& url) {
  platform::dlog(QStringLiteral("📨 Wrapper page redirect note: ") + url.toString(QUrl::FullyEncoded));
}

void AkiraboxRedirectResolver::loadingChanged(const QWebEngineLoadingInfo& info) {
  if (!current_ || !page_ || page_->settled) return;
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus: {
      const QUrl url = page_->url();
      // A success answers with the page's own URL even when it is not a file server; that case is
      // only logged as a fallback.
      if (url.isEmpty()) return;
      if (!model::SiteDomains::current().isFileServer(url)) {
        platform::dlog(QStringLiteral("⚠️ No final URL found, using the page's own: ") +
                       url.toString(QUrl::FullyEncoded));
      }
      settle([this, url](Resolution* resolution) { finish(resolution, url); });
      return;
    }
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      // An aborted load comes from a refused navigation or a download, and those paths give the
      // answer.
      if (info.errorCode() == kAbortedError) return;
      const QUrl url = page_->url();
      // A failed load that already sits on a file server still counts as resolved.
      if (model::SiteDomains::current().isFileServer(url)) {
        settle([this, url](Resolution* resolution) { finish(resolution, url); });
        return;
      }
      const SourceError error{QStringLiteral("WebEngine"), info.errorCode(),
                              info.errorString().isEmpty() ? QStringLiteral("The page could not be loaded")
                                                           : info.errorString()};
      settle([this, error](Resolution* resolution) { fail(resolution, error); });
      return;
    }
  }
}

void AkiraboxRedirectResolver::downloadRequested(QWebEngineDownloadRequest* download) {
  const QUrl url = download->url();
  // Every download of this profile is cancelled. Only one from the current, unsettled page with a
  // web URL becomes the answer.
  const bool ours = current_ && page_ && !page_->settled && download->page() == page_;
  download->cancel();  // nothing is ever saved by this profile
  if (!ours || !model::isWebURL(url)) return;
  platform::dlog(QStringLiteral("🎯 Wrapper page answered with a download: ") + url.toString(QUrl::FullyEncoded));
  settle([this, url](Resolution* resolution) { finish(resolution, url); });
}

void AkiraboxRedirectResolver::settle(std::function<void(Resolution*)> end) {
  // Settled at once, so later signals of this page are ignored. The answer itself is posted, and
  // it is dropped if the resolution has been destroyed or has ended, for example by its time
  // limit.
  page_->settled = true;
  QPointer<Resolution> resolution = current_;
  QMetaObject::invokeMethod(
      this,
      [resolution, end = std::move(end)] {
        if (resolution && !resolution->isEnded()) end(resolution);
      },
      Qt::QueuedConnection);
}

void AkiraboxRedirectResolver::finish(Resolution* resolution, const QUrl& url) {
  platform::dlog(QStringLiteral("✅ Wrapper page resolved: ") + url.toString(QUrl::FullyEncoded));
  resolution->answer(url);
}

void AkiraboxRedirectResolver::fail(Resolution* resolution, const SourceError& error) {
  platform::dlog(QStringLiteral("❌ Wrapper page failed: ") + error.description);
  resolution->answer(error);
}

void AkiraboxRedirectResolver::handleTimeout(Resolution* resolution) {
  platform::dlog(QStringLiteral("⏱️ Wrapper page: no answer in time"));
  resolution->answer(SourceError{QString::fromLatin1(kErrorDomain), -1, QStringLiteral("Timeout waiting for redirect")});
}

void AkiraboxRedirectResolver::cleanup() {
  // Disconnecting before Stop keeps the page's last loading signals from reaching this resolver;
  // the page is then deleted later.
  if (!page_) return;
  WrapperPage* page = page_;
  page_ = nullptr;
  page->settled = true;
  page->disconnect(this);
  page->triggerAction(QWebEnginePage::Stop);
  page->deleteLater();
}

}  // namespace sources
