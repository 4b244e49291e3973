#pragma once

#include "manager/DownloadManagerViewModel.h"
#include "model/DownloadItem.h"
#include "sources/LinkResolver.h"
#include "sources/RequestHeaders.h"
#include "sources/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sources {

// The values with which every caller hands a download to the add path.
struct AddRequest {
  QString url;
  QString fileName;
  // The name only stands in for one (taken from the URL's last component): a name the server gives
  // while the link is resolved replaces it.
  bool fileNameIsStandIn = false;
  model::DownloadItem::FileType fileType = model::DownloadItem::FileType::other;
  QString savePath = QStringLiteral("~/Downloads");
  int connections = 16;
  std::optional<QString> cookiesPath;
  // Sent with the download when present (an empty text counts as present).
  std::optional<QString> userAgent;
  std::optional<QString> referer;
  std::optional<QString> cookie;
  // The URL the user agent, referer and cookie came with: they go to its host only, and never
  // from https to http. Absent: the request's own URL. An empty URL: they belong nowhere.
  std::optional<QUrl> headersOrigin;

  // The user agent, referer and cookie bound to their origin, as the link probes send them.
  RequestHeaders headers() const;
};

// A request waiting in the view model's pending fields for a window to show it.
struct PendingRequest {
  QString url;
  QString fileName;
  QString userAgent;
  QString referer;
  QString cookie;
  QString headersOrigin;  // the URL the headers came with; empty: `url`
};
// The parts of a pending request a window takes: the URL and name it shows as it opens, the
// headers (with their origin) that go with its hand-over, or both at once.
enum class PendingParts { shown, headers, all };

// What became of a request handed to the add path, as its caller hears it.
struct AddOutcome {
  enum class Kind {
    added,    // its record exists (`item`)
    asked,    // it went to the conflict question; `added` follows when the answer adds a record
    refused,  // it was not taken, for `reason` (in the words the user is shown)
  };
  Kind kind = Kind::added;
  model::DownloadItemPtr item;
  QString reason;
  QString fileName;  // added: the name of its record's file; asked: of the file the question is about
};

// The add path: turns a confirmed request into a record that stands first in the list, is saved and
// is started; asks the conflict question when the request matches a record already in the list;
// and probes the link of the quick-download window while the user decides.
//
// Lives on the main thread; every operation runs there and every answer comes back there. The view
// model is held weakly across every wait: a view model gone meanwhile ends the operation quietly.
class AddDownloadFlow : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDownloadLimit = 10;

  // Hears what became of a request: refused, or added, or asked and then (when the answer adds a
  // record) added. Hears nothing when the view model went away meanwhile.
  using Added = std::function<void(const AddOutcome& outcome)>;
  // Shows a desktop notification (title, plain-text body).
  using Notifier = std::function<void(const QString& title, const QString& body)>;

  explicit AddDownloadFlow(QObject* parent = nullptr);
  AddDownloadFlow(LinkResolver::Limits limits, QObject* parent = nullptr);
  ~AddDownloadFlow() override;

  // Why the add path refuses a link, in the words the user is shown (the windows' refusal line, the
  // browser extensions' error replies): anything but an http or https URL with a host, and a link
  // that carries a user name or password (which no record may keep). Nothing when the link is taken. Every way in asks this one check before it answers or adds.
  static std::optional<QString> refusal(const QString& url);

  // Resolves the link (video-site pages excepted), then creates and starts the record. Only http
  // and https links are taken; anything else is refused with a log line before any request. A
  // request refused at the limit of kDownloadLimit active downloads raises the limit warning.
  void addDownload(manager::DownloadManagerViewModel& viewModel, AddRequest request, Added onAdded = {});
  // The same for a link that needs no resolution (a file host's page already followed).
  void addResolvedDownload(manager::DownloadManagerViewModel& viewModel, AddRequest request, Added onAdded = {});
  // The end of the request that followed a file host's download page: adds the file it led to (its
  // URL and, when the URL names one, its name), or the request as received when it failed.
  void handleAkiraboxRedirectResponse(QPointer<manager::DownloadManagerViewModel> viewModel,
                                      std::optional<QUrl> finalUrl, const QString& error, AddRequest request,
                                      Added onAdded = {});

  // The windows' hand-over: a file host's download page is followed first (a GET that stops at the
  // headers), anything else goes to addDownload. False when the request was dropped at once (a text
  // that does not parse as an http or https URL); the add itself may still end without a record.
  bool submit(manager::DownloadManagerViewModel& viewModel, AddRequest request, Added onAdded = {});

  // The conflict question for a request that matches `existing`, and what each answer does.
  void promptUnifiedDownloadDialog(manager::DownloadManagerViewModel& viewModel,
                                   manager::DownloadManagerViewModel::DialogType type,
                                   const model::DownloadItemPtr& existing, AddRequest request, Added onAdded = {});
  void completeUnifiedDownloadDialog(manager::DownloadManagerViewModel& viewModel,
                                     manager::DownloadManagerViewModel::FileAction action, const AddRequest& request,
                                     const model::DownloadItemPtr& existing, Added onAdded = {});

  // Measures the link of `text` in the background, with the request's own `headers` where they may
  // go, and publishes the progress and the result in the view model (`isResolvingLink`,
  // `resolvedFileSize`, `pendingResolvedURL`, `pendingFileSize`). A newer probe supersedes every
  // earlier one: their results are never published.
  void resolveLinkInBackground(manager::DownloadManagerViewModel& viewModel, const QString& text,
                               const RequestHeaders& headers = {});

  // "Download Started" for a record a window added; shown whatever the notification switch says,
  // with a sound only when the sound switch is on.
  void sendDownloadStartedNotification(const QString& fileName);
  // Where notifications go (the notification service's announcements unless set).
  void setNotifier(Notifier notifier) { notifier_ = std::move(notifier); }

  // Takes the parts of the view model's pending request that a window asks for: they are returned
  // and cleared in the view model. The one place where pending values are taken.
  static PendingRequest takePendingRequest(manager::DownloadManagerViewModel& viewModel, PendingParts parts);
  // Drops what is left of a request in the view model, its headers and its size: a window closed
  // without adding, or the record was made.
  static void dropPendingRequest(manager::DownloadManagerViewModel& viewModel);
  // The headers pending in the view model, left there: bound to the origin they name, else to
  // `shown` (the URL a window showed as it took the request).
  static RequestHeaders pendingHeaders(const manager::DownloadManagerViewModel& viewModel, const QUrl& shown);

  // The request with its user agent, referer and cookie removed unless they belong to `target`.
  static AddRequest withHeadersFor(AddRequest request, const QUrl& target);

 private:
  void createRecord(manager::DownloadManagerViewModel& viewModel, const QString& finalUrl, const QString& name,
                    AddRequest request, Added onAdded);
  // A new record for `request` (its `url` the final one) under `fileName`, with the request's
  // headers where they may go.
  static model::DownloadItemPtr makeRecord(const QString& fileName, qint64 size, const AddRequest& request);
  void insertAndStart(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                      const Added& onAdded);

  LinkResolver resolver_;
  uint64_t probeGeneration_ = 0;
  Request probe_;
  Notifier notifier_;
};

}  // namespace sources
