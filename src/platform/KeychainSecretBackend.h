#pragma once

#include "platform/SecretStore.h"

#include <QString>

namespace platform {

// The desktop's Secret Service (GNOME Keyring, KWallet) through QtKeychain: generic passwords
// under one service name, one item per key. Never the library's plain-file fallback: without a
// Secret Service every job fails.
class KeychainSecretBackend : public SecretBackend {
 public:
  explicit KeychainSecretBackend(QString service);

  void read(const QString& key, Done done) override;
  void write(const QString& key, const QByteArray& data, Done done) override;
  void remove(const QString& key, Done done) override;

 private:
  QString service_;
};

}  // namespace platform
