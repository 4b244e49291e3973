#pragma once

#include "sources/AddDownloadFlow.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace browser {

// What a browser extension's requests reach in the rest of the program.
class ExtensionHost {
 public:
  virtual ~ExtensionHost() = default;
  // False once the download manager is gone (the program tearing down): requests that need it
  // are answered "ViewModel not available".
  virtual bool hasViewModel() const = 0;
  // What became of a request handed over: nothing when it was taken (its record exists, or a
  // window asks the user about it), else why it was refused, in the words the user is shown.
  using Taken = std::function<void(std::optional<QString> refusal)>;
  // What became of a download handed to the add path, as Taken, and when it was taken the name of
  // the file its record has (or the conflict question asks about): the add path may name it anew.
  using Added = std::function<void(std::optional<QString> refusal, const QString& fileName)>;
  // A download handed straight to the add path, without a window (a file host's download page
  // is followed there first). `added` hears once, on the main thread, what became of it (nothing
  // when the download manager went away meanwhile).
  virtual void addDownload(sources::AddRequest request, Added added) = 0;
  // A download for the quick-download window: `request` (a "newDownload" dictionary) is posted as
  // "newDownload". `taken` hears once, on the main thread, whether the intake took it (shown, or
  // waiting its turn) or dropped it, and why.
  virtual void offerDownload(const QVariantMap& request, Taken taken) = 0;
  // A captured stream: the download is created and started at once.
  virtual void addVideoDownload(const QString& url, const QString& fileName, const QMap<QString, QString>& headers,
                                const QString& pageTitle, const QString& videoType) = 0;
  // Follows a file host's download page to the file; completes once, on the main thread.
  using Resolved = std::function<void(std::optional<QUrl> finalUrl, QString error)>;
  virtual void resolveWrapperPage(const QUrl& url, Resolved completion) = 0;
  // Shows the main window and brings it forward.
  virtual void openApp() = 0;
};

}  // namespace browser
