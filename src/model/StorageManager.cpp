/*
 * Reads and writes the download list and the settings as JSON data under fixed keys of a defaults
 * store, looking the store up at each call so a null pointer follows the standard defaults. The
 * list can be saved three ways: as encoded bytes handed to setData, encoded straight into a write
 * done now, or through a shared producer that the store asks when it writes later. Loading checks
 * that the key exists, that the value is data, and that it decodes; each failure is logged and the
 * stored value is kept aside with keepCorruptValue before falling back to an empty list or default
 * settings.
 */
#include "model/StorageManager.h"

#include "model/DownloadItemCoding.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace model {

StorageManager& StorageManager::shared() {
  // A function-local static, built on the first call with no store, so it always works on the
  // standard defaults.
  static StorageManager instance;
  return instance;
}

StorageManager::StorageManager(platform::Defaults* store) : store_(store) {}

platform::Defaults& StorageManager::store() const { return store_ ? *store_ : platform::Defaults::standard(); }

void StorageManager::saveDownloads(const DownloadList& items) const {
  store().setData(downloadsKey, DownloadItemCoding::encodeList(items));
}

bool StorageManager::writeDownloads(const DownloadList& items) const {
  // The lambda captures `items` by reference; the header describes this write as done now, within
  // the call.
  return store().writeData(downloadsKey, [&](const platform::Defaults::DataSink& sink) {
    return DownloadItemCoding::encodeList(items, sink);
  });
}

std::shared_ptr<const platform::Defaults::DataProducer> StorageManager::listProducer(
    std::function<const DownloadList&()> list) const {
  return std::make_shared<const platform::Defaults::DataProducer>(
      [list = std::move(list)](const platform::Defaults::DataSink& sink) {
        return DownloadItemCoding::encodeList(list(), sink);
      });
}

void StorageManager::saveDownloadsLater(const std::shared_ptr<const platform::Defaults::DataProducer>& producer) const {
  store().setDataProducer(downloadsKey, producer);
}

bool StorageManager::synchronize() const { return store().synchronize(); }

bool StorageManager::writesHeld() const { return store().writesHeld(); }

QMetaObject::Connection StorageManager::onWritten(QObject* context,
                                                  std::function<void(bool ok, const QString& error)> handler) const {
  return QObject::connect(&store(), &platform::Defaults::written, context, std::move(handler));
}

DownloadList StorageManager::loadDownloads() const {
  platform::Defaults& defaults = store();
  // A missing key is the normal first launch: empty list, no log line, nothing kept aside.
  if (!defaults.contains(downloadsKey)) return {};
  const auto bytes = defaults.data(downloadsKey);
  if (!bytes) {
    platform::dlog(QStringLiteral("⚠️ Stored download list is not stored as data, starting with an empty list"));
    defaults.keepCorruptValue(downloadsKey);
    return {};
  }
  DownloadItemCoding::ListResult result = DownloadItemCoding::decodeList(*bytes);
  if (!result.isArray) {
    platform::dlog(QStringLiteral("⚠️ Stored download list is not a JSON array, starting with an empty list"));
    defaults.keepCorruptValue(downloadsKey);
    return {};
  }
  // Some records were dropped, so the original value is kept aside before the next save overwrites
  // it with only the records that decoded.
  if (!result.skipped.isEmpty()) {
    for (const QString& line : result.skipped) {
      platform::dlog(QStringLiteral("⚠️ Skipped stored download ") + line);
    }
    defaults.keepCorruptValue(downloadsKey);
  }
  return std::move(result.items);
}

void StorageManager::saveSettings(const AppSettings& settings) const {
  store().setData(settingsKey, settings.toJsonData());
}

AppSettings StorageManager::loadSettings() const {
  platform::Defaults& defaults = store();
  if (!defaults.contains(settingsKey)) return AppSettings{};
  QString reason;
  std::optional<AppSettings> decoded;
  // Both a value that is not data and one that fails to decode end in the same fallback, with
  // `reason` saying which.
  if (auto bytes = defaults.data(settingsKey)) {
    decoded = AppSettings::fromJsonData(*bytes, &reason);
  } else {
    reason = QStringLiteral("not stored as data");
  }
  if (!decoded) {
    platform::dlog(QStringLiteral("⚠️ Stored settings do not decode, using the defaults: ") + reason);
    defaults.keepCorruptValue(settingsKey);
    return AppSettings{};
  }
  return *decoded;
}

}  // namespace model
