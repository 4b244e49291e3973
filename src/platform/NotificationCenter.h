#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace platform {

struct Notification {
  QString name;
  QVariantMap userInfo;
  QObject* sender = nullptr;
};

// Named notifications with dictionary payloads, delivered synchronously on the posting thread to
// every observer registered for the name (or for all names), in the order they registered.
// An observer goes away with its context object, or by removeObserver.
class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // An empty name observes every notification. Returns a token for removeObserver.
  int addObserver(QObject* context, const QString& name, Handler handler);
  void removeObserver(int token);
  void removeObserver(QObject* context);
  void removeObserver(QObject* context, const QString& name);

  void post(const QString& name, const QVariantMap& userInfo = {}, QObject* sender = nullptr);

  size_t observerCount() const;

 private:
  struct Observer {
    int token;
    QPointer<QObject> context;
    bool hasContext;
    QString name;
    std::shared_ptr<Handler> handler;
  };
  mutable std::mutex mutex_;
  std::vector<Observer> observers_;
  int nextToken_ = 1;
};

}  // namespace platform
