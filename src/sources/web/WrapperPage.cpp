/*
 * A web engine page that follows a single wrapper page under tight limits. An interceptor blocks
 * every request whose scheme is not http, https, data or blob, and every permission or similar
 * request is refused or rejected, popups included. Each web navigation is put to the listener,
 * which accepts or refuses it. An injected script writes a tagged console line as a document
 * unloads, and javaScriptConsoleMessage turns that line into redirectNoted. Once settled is set,
 * navigations are refused and notes are ignored.
 */
#include "sources/web/WrapperPage.h"

#include "model/URLParts.h"
#include "platform/Log.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>

namespace sources {
namespace {

// Every request of the page (navigations and what a document loads): the web's own schemes only,
// so no document reads a local file whatever the engine's defaults.
class WebOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  // The scheme is compared in lower case. data and blob carry content made inside the page, so
  // allowing them opens no path to local files.
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("data") ||
        scheme == QLatin1String("blob")) {
      return;
    }
    platform::dlog(QStringLiteral("🚫 Wrapper page request blocked: ") + info.requestUrl().toString(QUrl::FullyEncoded));
    info.block(true);
  }
};

bool isBlankDocument(const QUrl& url) {
  // Matches about:blank and about:srcdoc, the documents that frames start with.
  return url.scheme() == QLatin1String("about") &&
         (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc"));
}

}  // namespace

WrapperPage::WrapperPage(QWebEngineProfile* profile, WrapperPageListener* listener, QObject* parent)
    : QWebEnginePage(profile, parent), listener_(listener) {
  // The interceptor is a child of the page and is freed with it.
  setUrlRequestInterceptor(new WebOnlyInterceptor(this));

  QWebEngineScript script;
  script.setName(QStringLiteral("redirect-note"));
  // Injected at document creation, so the listener exists before the page's own scripts run.
  // Running in the application world keeps its code apart from the page's scripts, and it runs in
  // the main frame only.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(false);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setSourceCode(userScriptSource());
  scripts().insert(script);

  // Nothing is granted: permissions, full screen, protocol handlers, file system access, client
  // certificates. Certificate errors are left to the engine, which refuses them.
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
    platform::dlog(QStringLiteral("🚫 Wrapper page permission denied: ") + QString::number(feature));
    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
  });
  connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::selectClientCertificate, this,
          [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
}

const QString& WrapperPage::redirectNoteTag() {
  static const QString tag = QStringLiteral("dravolin-redirect:");
  return tag;
}

// The console line is the tag followed by the document's address, with %1 filled in by the tag.
QString WrapperPage::userScriptSource() {
  return QStringLiteral("    window.addEventListener('beforeunload', function(e) {\n"
                        "        console.info('%1' + window.location.href);\n"
                        "    });")
      .arg(redirectNoteTag());
}

bool WrapperPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // A settled page refuses every navigation, so it cannot move on after its answer.
  if (settled) return false;
  // Empty and blank documents are let through without asking the listener.
  if (url.isEmpty() || isBlankDocument(url)) return true;
  if (!model::isWebURL(url)) {
    platform::dlog(QStringLiteral("🚫 Wrapper page navigation refused: ") + url.toString(QUrl::FullyEncoded));
    return false;
  }
  return listener_->navigationRequested(url);
}

QWebEnginePage* WrapperPage::createWindow(WebWindowType) {
  platform::dlog(QStringLiteral("🚫 Wrapper page popup refused"));
  // Returning no page refuses the new window.
  return nullptr;
}

void WrapperPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                           const QString&) {
  if (settled || !message.startsWith(redirectNoteTag())) return;
  const QUrl url(message.mid(redirectNoteTag().size()), QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty()) listener_->redirectNoted(url);
}

}  // namespace sources
