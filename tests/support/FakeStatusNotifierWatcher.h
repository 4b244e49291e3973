#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace testsupport {

// A panel's status-notifier watcher for tests: owns org.kde.StatusNotifierWatcher on the given
// bus, takes item registrations, and drives a registered item as a panel would (a click, its
// menu over com.canonical.dbusmenu, its tool tip).
class FakeStatusNotifierWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
 public:
  // One registered item: the bus name that serves it and its object path.
  struct Item {
    QString service;
    QString path;
  };
  struct MenuEntry {
    int id = 0;
    QString label;
  };

  explicit FakeStatusNotifierWatcher(const QDBusConnection& bus, QObject* parent = nullptr);
  ~FakeStatusNotifierWatcher() override;

  // Registers the object and takes the service name; false when either fails.
  bool start();

  const std::vector<Item>& items() const { return items_; }
  // Runs the event loop until an item registered; false on timeout.
  bool waitForItem(int timeoutMs = 15000) const;

  // A primary click on the item at (x, y), as the panel reports it.
  bool activate(const Item& item, int x, int y);
  // The item's tool tip text.
  QString toolTip(const Item& item);
  // The entries of the item's menu, in order.
  std::vector<MenuEntry> menu(const Item& item);
  // Chooses the entry of that label in the item's menu; false when there is none.
  bool chooseMenuEntry(const Item& item, const QString& label);

  QStringList registeredItems() const;
  bool isHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

 public slots:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& serviceOrPath);
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service);

 signals:
  Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
  Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
  Q_SCRIPTABLE void StatusNotifierHostRegistered();

 private:
  QString menuPath(const Item& item);

  QDBusConnection bus_;
  std::vector<Item> items_;
  bool registered_ = false;
};

}  // namespace testsupport
