#pragma once

#include "sources/Result.h"
#include "sources/WrapperPageResolver.h"
#include "sources/web/WrapperPage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <deque>

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace sources {

// Follows a file host's wrapper page in a hidden web page and answers with the first URL that is
// the file itself: a file server's address, a link to a file with a download extension, or an
// answer the engine would save as a download. One resolution at a time; later calls wait their
// turn, and every call is answered exactly once (unless aborted, or the resolver is destroyed first).
//
// The page runs in a profile of its own (cookies kept across runs in a private folder), presents
// itself as a desktop Safari, opens no popups, is granted no permission and reads no local file.
// Call from the main thread. The process needs prepareApplication() before its application object.
class AkiraboxRedirectResolver : public QObject, public WrapperPageResolver, private WrapperPageListener {
  Q_OBJECT
 public:
  struct Options {
    QString profileFolder;        // empty: "web-profile" in the program's private data folder
    int64_t timeLimitMs = 30000;  // per resolution, from the start of its load
  };

  explicit AkiraboxRedirectResolver(QObject* parent = nullptr);
  explicit AkiraboxRedirectResolver(Options options, QObject* parent = nullptr);
  ~AkiraboxRedirectResolver() override;

  // The program's resolver, created on first use, living as long as the application object.
  static AkiraboxRedirectResolver& shared();
  // What the web engine needs before the application object exists (shared graphics contexts).
  static void prepareApplication();

  Request resolve(const QUrl& url, Completion completion) override;

  static constexpr char kErrorDomain[] = "AkiraboxRedirectResolver";

 private:
  class Resolution;
  friend class Resolution;

  bool navigationRequested(const QUrl& url) override;
  void redirectNoted(const QUrl& url) override;
  void loadingChanged(const QWebEngineLoadingInfo& info);
  void downloadRequested(QWebEngineDownloadRequest* download);

  void scheduleNext();
  void startNext();
  void begin(Resolution* resolution);
  // Ends the current resolution after the page has had its answer (from the event loop).
  void settle(std::function<void(Resolution*)> end);
  void finish(Resolution* resolution, const QUrl& url);
  void fail(Resolution* resolution, const SourceError& error);
  void handleTimeout(Resolution* resolution);
  void cleanup();
  QWebEngineProfile* profile();

  Options options_;
  QWebEngineProfile* profile_ = nullptr;
  std::deque<QPointer<Resolution>> waiting_;
  QPointer<Resolution> current_;
  QPointer<WrapperPage> page_;
  bool nextScheduled_ = false;
};

}  // namespace sources
