#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

namespace sources {

// What the hidden page reports to the resolver that owns it.
class WrapperPageListener {
 public:
  virtual ~WrapperPageListener() = default;
  // A navigation (a click, a script, a server redirect) is about to go to `url`; false refuses it.
  virtual bool navigationRequested(const QUrl& url) = 0;
  // The page's own "redirect" note (the address it is leaving), for the log only.
  virtual void redirectNoted(const QUrl& url) = 0;
};

// The off-screen page that follows one wrapper page: no view, no popups, no permissions, no
// unknown URL schemes, no local files; only http and https reach the network.
class WrapperPage : public QWebEnginePage {
  Q_OBJECT
 public:
  WrapperPage(QWebEngineProfile* profile, WrapperPageListener* listener, QObject* parent);

  // Once the page's resolution is answered (or ended), nothing it reports counts any more.
  bool settled = false;

  // The note that the page's user script writes to the console when a document unloads.
  static const QString& redirectNoteTag();
  static QString userScriptSource();

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceId) override;

 private:
  WrapperPageListener* listener_;
};

}  // namespace sources
