/*
 * Turns the machine id into this computer's account identifier and keeps the last one in the
 * defaults. getHardwareUUID reads the id through the injected source and derives the identifier.
 * getDeviceUUID prefers that identifier and writes it on every success, else falls back to the
 * stored value or a new random one. ensureUUIDConsistency calls both and reconciles them.
 */
#include "account/DeviceManager.h"

#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include <cctype>

namespace account {
namespace {

using platform::dlog;

// Gives 36 characters with hyphens, no braces and upper case; derived and random identifiers both
// take this form.
QString upperUuid(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

DeviceManager::DeviceManager(platform::Defaults& defaults, MachineIdSource machineId)
    : defaults_(defaults), machineId_(std::move(machineId)) {}

std::optional<QByteArray> DeviceManager::readMachineIdFile() {
  QFile file(QString::fromLatin1(kMachineIdPath));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // A well-formed file is 32 digits and a newline, far under this cap; longer content fails the
  // 32-digit check anyway.
  return file.read(256);
}

std::optional<QString> DeviceManager::identifierFromMachineId(const QByteArray& text) {
  const QByteArray hex = text.trimmed();
  if (hex.size() != 32) return std::nullopt;
  for (const char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const QByteArray key = QByteArray::fromHex(hex);
  if (key.count('\0') == key.size()) return std::nullopt;  // the null id is no machine's id
  const QByteArray appId = QUuid::fromString(QLatin1String(kApplicationId)).toRfc4122();
  // HMAC-SHA256 gives 32 bytes, and only the first 16 become the UUID.
  QByteArray bytes = QMessageAuthenticationCode::hash(appId, key, QCryptographicHash::Sha256).left(16);
  // Byte 6 keeps its low nibble and gets version 4, and byte 8 keeps its low six bits and gets the
  // variant bits: 0xA7 becomes 0x47, 0xF3 becomes 0xB3.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  return upperUuid(QUuid::fromRfc4122(bytes));
}

std::optional<QString> DeviceManager::getHardwareUUID() {
  // An empty source function is treated as an unreadable file.
  const std::optional<QByteArray> text = machineId_ ? machineId_() : std::nullopt;
  if (!text) {
    dlog(QStringLiteral("❌ Failed to read the machine id"));
    return std::nullopt;
  }
  std::optional<QString> id = identifierFromMachineId(*text);
  if (!id) {
    dlog(QStringLiteral("❌ Failed to get hardware UUID from the machine id"));
    return std::nullopt;
  }
  dlog(QStringLiteral("🔑 Hardware UUID: ") + *id);
  return id;
}

QString DeviceManager::getDeviceUUID() {
  const QString key = QString::fromLatin1(deviceUUIDKey);
  if (const std::optional<QString> hardware = getHardwareUUID()) {
    dlog(QStringLiteral("🔑 Using hardware UUID: ") + *hardware);
    const QString stored = defaults_.string(key);
    // A differing stored value is overwritten all the same; the log only records the difference.
    if (!stored.isEmpty() && stored != *hardware) {
      dlog(QStringLiteral("⚠️ Stored UUID (") + stored + QStringLiteral(") differs from real UUID (") + *hardware +
           QStringLiteral(")"));
      dlog(QStringLiteral("🔄 Updating stored UUID to real hardware UUID"));
    }
    defaults_.setString(key, *hardware);
    dlog(QStringLiteral("✅ Device UUID: ") + *hardware);
    return *hardware;
  }
  const QString stored = defaults_.string(key);
  if (!stored.isEmpty()) {
    dlog(QStringLiteral("🔧 Using stored UUID (machine id unavailable): ") + stored);
    return stored;
  }
  const QString generated = upperUuid(QUuid::createUuid());
  defaults_.setString(key, generated);
  dlog(QStringLiteral("🔧 Generated new UUID (machine id unavailable): ") + generated);
  return generated;
}

QString DeviceManager::ensureUUIDConsistency() {
  dlog(QStringLiteral("🔍 Ensuring UUID consistency..."));
  const QString current = getDeviceUUID();
  // The machine id is read a second time. getDeviceUUID has just stored the derived identifier, so
  // the two differ only when the reads disagree, and then the second read wins and is stored.
  const std::optional<QString> hardware = getHardwareUUID();
  if (hardware && *hardware != current) {
    dlog(QStringLiteral("🔄 UUID mismatch detected! Updating to real hardware UUID"));
    dlog(QStringLiteral("   Old: ") + current);
    dlog(QStringLiteral("   New: ") + *hardware);
    defaults_.setString(QString::fromLatin1(deviceUUIDKey), *hardware);
    return *hardware;
  }
  if (hardware) {
    dlog(QStringLiteral("✅ UUID is consistent with hardware"));
    return current;
  }
  dlog(QStringLiteral("⚠️ Could not verify hardware UUID, using stored UUID"));
  return current;
}

}  // namespace account
