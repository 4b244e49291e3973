/*
 * Keeps a mutex-guarded list of observers, each with a token, an optional context object, a name
 * filter and a shared handler, and delivers posts in registration order. addObserver appends an
 * observer and ties its removal to the context's destruction. post copies the matching handlers
 * under the lock, then calls them with the lock released, checking before each call that the
 * observer is still registered. Handlers may therefore add, remove or post again without
 * deadlocking.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  // A function-local static: built once, on the first call, even when threads race to it.
  static NotificationCenter center;
  return center;
}

int NotificationCenter::addObserver(QObject* context, const QString& name, Handler handler) {
  int token;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    token = nextToken_++;
    // hasContext separates an observer registered without a context from one whose context has
    // been destroyed, since both leave the QPointer null.
    observers_.push_back(Observer{token, QPointer<QObject>(context), context != nullptr, name,
                                  std::make_shared<Handler>(std::move(handler))});
  }
  if (context) {
    // Connected outside the lock: each registration gets its own connection, which erases only its
    // own token when the context is destroyed.
    QObject::connect(context, &QObject::destroyed, [this, token] { removeObserver(token); });
  }
  return token;
}

void NotificationCenter::removeObserver(int token) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::removeObserver(QObject* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only observers registered with a context can match, so a null context never removes the
  // context-less ones.
  std::erase_if(observers_, [context](const Observer& o) { return o.hasContext && o.context == context; });
}

void NotificationCenter::removeObserver(QObject* context, const QString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(observers_, [&](const Observer& o) {
    return o.hasContext && o.context == context && o.name == name;
  });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, QObject* sender) {
  // Handlers are held by shared_ptr, so a handler stays alive for its call even when it removes
  // its own observer.
  std::vector<std::pair<int, std::shared_ptr<Handler>>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Observer& o : observers_) {
      if (o.hasContext && o.context.isNull()) continue;
      if (o.name.isEmpty() || o.name == name) targets.emplace_back(o.token, o.handler);
    }
  }
  const Notification note{name, userInfo, sender};
  for (auto& [token, handler] : targets) {
    {
      // An observer removed by an earlier handler of this post is not called.
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = std::find_if(observers_.begin(), observers_.end(),
                             [t = token](const Observer& o) { return o.token == t; });
      if (it == observers_.end() || (it->hasContext && it->context.isNull())) continue;
    }
    (*handler)(note);
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return observers_.size();
}

}  // namespace platform
