/*
 * Plays a panel's status-notifier watcher on one D-Bus connection, then acts as the panel toward
 * whatever item registers. start() exports the watcher object and claims its name.
 * RegisterStatusNotifierItem calls from the program append to items_, which waitForItem polls
 * while spinning the event loop. The driving methods make blocking calls, each bounded to five
 * seconds, to the item's own service and path. Properties are read through the standard
 * Properties.Get, the menu's path comes from the item's Menu property, and the menu is read with
 * GetLayout and clicked with Event. A failed or missing reply yields an empty or false result, not
 * an error.
 */
#include "FakeStatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QTest>

namespace testsupport {
namespace {
const char* const kItemInterface = "org.kde.StatusNotifierItem";
const char* const kMenuInterface = "com.canonical.dbusmenu";
const char* const kProperties = "org.freedesktop.DBus.Properties";

// A property of the item, as the bus hands it over.
QVariant itemProperty(QDBusConnection& bus, const FakeStatusNotifierWatcher::Item& item, const QString& name) {
  // Returns an invalid QVariant when the call fails, times out or answers with no arguments. Get
  // wraps the value in a variant, which is unwrapped here, so structured properties come back as a
  // QDBusArgument still to be read.
  QDBusMessage call = QDBusMessage::createMethodCall(item.service, item.path, QString::fromLatin1(kProperties),
                                                     QStringLiteral("Get"));
  call << QString::fromLatin1(kItemInterface) << name;
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant();
}

// One menu entry of a GetLayout answer: (id, properties, children), the children as variants.
void readLayout(const QDBusArgument& argument, std::vector<FakeStatusNotifierWatcher::MenuEntry>& entries, bool isRoot) {
  // Walks depth-first, parent before children. The children are collected and the structure closed
  // before any recursion, because each child is read from its own nested QDBusArgument. Example: a
  // root with children 1 "Open" and 2 "Quit" yields [{1, Open}, {2, Quit}].
  int id = 0;
  QVariantMap properties;
  argument.beginStructure();
  argument >> id >> properties;
  argument.beginArray();
  std::vector<QDBusVariant> children;
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    children.push_back(child);
  }
  argument.endArray();
  argument.endStructure();
  // The root is left out. Only the label property is kept, and an entry without one gets an empty
  // label.
  if (!isRoot) entries.push_back({id, properties.value(QStringLiteral("label")).toString()});
  for (const QDBusVariant& child : children) {
    readLayout(child.variant().value<QDBusArgument>(), entries, false);
  }
}
}  // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  // Only a watcher whose start() took the name releases the name and its object.
  if (!registered_) return;
  bus_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

bool FakeStatusNotifierWatcher::start() {
  if (!bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                           QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties)) {
    return false;
  }
  registered_ = bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  return registered_;
}

bool FakeStatusNotifierWatcher::waitForItem(int timeoutMs) const {
  // Polls items_ while running the event loop, which lets the incoming registration call reach its
  // slot in the meantime.
  return QTest::qWaitFor([this] { return !items_.empty(); }, timeoutMs);
}

QStringList FakeStatusNotifierWatcher::registeredItems() const {
  QStringList names;
  // Bus name and path are joined with no separator, e.g. ":1.42" and "/StatusNotifierItem" give
  // ":1.42/StatusNotifierItem".
  for (const Item& item : items_) names << item.service + item.path;
  return names;
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& serviceOrPath) {
  // A bus name (the item at the protocol's usual path), or an object path of the caller's.
  Item item;
  // A leading slash marks an object path. The service then comes from the sender of the message
  // being handled, via QDBusContext, which only holds inside a bus call.
  if (serviceOrPath.startsWith(QLatin1Char('/'))) {
    item.service = message().service();
    item.path = serviceOrPath;
  } else {
    item.service = serviceOrPath;
    item.path = QStringLiteral("/StatusNotifierItem");
  }
  // A repeated registration is appended again, so the same item can appear twice.
  items_.push_back(item);
  emit StatusNotifierItemRegistered(item.service + item.path);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

bool FakeStatusNotifierWatcher::activate(const Item& item, int x, int y) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(item.service, item.path, QString::fromLatin1(kItemInterface), QStringLiteral("Activate"));
  call << x << y;
  // True only for a proper reply. An error reply or the timeout gives false.
  return bus_.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

QString FakeStatusNotifierWatcher::toolTip(const Item& item) {
  // (icon name, icon pixmaps, title, text)
  const QVariant value = itemProperty(bus_, item, QStringLiteral("ToolTip"));
  // Anything other than a structured argument, such as the invalid variant of a failed Get, gives
  // an empty string.
  if (!value.canConvert<QDBusArgument>()) return {};
  const QDBusArgument argument = value.value<QDBusArgument>();
  QString iconName;
  QString title;
  QString text;
  argument.beginStructure();
  argument >> iconName;
  argument.beginArray();
  // The pixmaps are read only to step past them to the title and text, and their contents are
  // dropped.
  while (!argument.atEnd()) {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> bytes;
    argument.endStructure();
  }
  argument.endArray();
  argument >> title >> text;
  argument.endStructure();
  // Falls back to the text when the title is empty.
  return title.isEmpty() ? text : title;
}

QString FakeStatusNotifierWatcher::menuPath(const Item& item) {
  // The result is empty when the property is missing or is not an object path, and menu() takes
  // that as no menu.
  return itemProperty(bus_, item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

std::vector<FakeStatusNotifierWatcher::MenuEntry> FakeStatusNotifierWatcher::menu(const Item& item) {
  std::vector<MenuEntry> entries;
  const QString path = menuPath(item);
  if (path.isEmpty()) return entries;
  QDBusMessage call =
      QDBusMessage::createMethodCall(item.service, path, QString::fromLatin1(kMenuInterface), QStringLiteral("GetLayout"));
  // Asks for the tree under the root id 0 at unlimited depth (-1). The empty list asks for all
  // properties.
  call << 0 << -1 << QStringList();
  const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
  // The reply is (revision, layout), and only the layout in the second argument is read.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return entries;
  readLayout(reply.arguments().at(1).value<QDBusArgument>(), entries, true);
  return entries;
}

bool FakeStatusNotifierWatcher::chooseMenuEntry(const Item& item, const QString& label) {
  // Reads the menu afresh and clicks the first entry whose label matches. Later entries with the
  // same label are never reached.
  for (const MenuEntry& entry : menu(item)) {
    if (entry.label != label) continue;
    QDBusMessage call =
        QDBusMessage::createMethodCall(item.service, menuPath(item), QString::fromLatin1(kMenuInterface), QStringLiteral("Event"));
    // Sends the entry id, the event type, a variant payload of 0 and a timestamp in Unix seconds.
    call << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
         << static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    return bus_.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }
  return false;
}

}  // namespace testsupport
