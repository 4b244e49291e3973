#pragma once

#include "model/Settings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace platform {
class Defaults;
}

namespace account {

// One identifier for this computer, sent to the account server. It is derived from the machine id
// (/etc/machine-id) without revealing it: HMAC-SHA256 keyed with the machine id's 16 bytes over the
// 16 bytes of this application's id, its first 16 bytes marked as a version 4 UUID and written in
// upper case (the same value as `systemd-id128 machine-id --app-specific=<app id> --uuid`). The last
// known identifier is kept under "device_uuid" in the standard defaults for when the machine id
// cannot be read; with neither, a random identifier is made and kept.
class DeviceManager {
 public:
  static constexpr const char* deviceUUIDKey = model::keys::deviceUUID.name;
  static constexpr const char* kApplicationId = "d1c5e7a2-3f48-4b9e-8a61-5c0f2e9b7d34";
  static constexpr const char* kMachineIdPath = "/etc/machine-id";

  // Gives the text of the machine id file, or nothing when it cannot be read.
  using MachineIdSource = std::function<std::optional<QByteArray>()>;

  explicit DeviceManager(platform::Defaults& defaults, MachineIdSource machineId = readMachineIdFile);

  // The identifier in force: the one derived from the machine id (stored on every call), else the
  // stored one, else a new random one (stored).
  QString getDeviceUUID();
  // Brings the stored identifier in line with the machine id and returns the identifier in force.
  QString ensureUUIDConsistency();
  // The identifier derived from the machine id, or nothing.
  std::optional<QString> getHardwareUUID();

  // The identifier for a machine id file's text (32 hexadecimal digits, surrounding white space
  // aside), or nothing for any other text.
  static std::optional<QString> identifierFromMachineId(const QByteArray& text);
  static std::optional<QByteArray> readMachineIdFile();

 private:
  platform::Defaults& defaults_;
  MachineIdSource machineId_;
};

}  // namespace account
