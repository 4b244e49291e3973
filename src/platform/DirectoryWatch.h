#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QSocketNotifier;

namespace platform {

// Entries created in one folder, or moved into it, at its top level only (what happens inside
// its subfolders is not reported). Read through inotify on the thread that started the watch
// (the main thread), as the events arrive; nothing blocks and nothing runs elsewhere.
class DirectoryWatch : public QObject {
  Q_OBJECT
 public:
  struct Event {
    enum class Kind {
      created,     // an entry was created in the folder
      movedIn,     // an entry was renamed into the folder (or within it)
      overflowed,  // the kernel dropped events: the folder should be read afresh
      folderGone,  // the folder itself was removed or moved away; nothing more is reported
    };
    Kind kind;
    QString name;  // the entry's name (empty for overflowed and folderGone)
    bool isDirectory = false;
  };
  using Handler = std::function<void(const std::vector<Event>& events)>;

  explicit DirectoryWatch(QObject* parent = nullptr);
  ~DirectoryWatch() override;
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Starts watching `path` (a watch already running is replaced); `handler` gets the events of
  // each delivery in order. False, with the reason in `error`, when the watch cannot be set up.
  bool start(const QString& path, Handler handler, QString* error = nullptr);
  void stop();
  bool isActive() const { return fd_ >= 0; }

 private:
  void drain();

  int fd_ = -1;
  QPointer<QSocketNotifier> notifier_;
  Handler handler_;
};

}  // namespace platform
