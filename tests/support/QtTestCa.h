#pragma once

// The test CA trusted by Qt's network code: added to the default TLS configuration of this
// process only (nothing else changes).

#include "TestCertificates.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace testsupport {

// False when the CA's file cannot be read.
inline bool trustTestCaInQt() {
  QFile ca(QString::fromStdString(TestCertificates::Get().caFile));
  if (!ca.open(QIODevice::ReadOnly)) return false;
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(QSslCertificate::fromData(ca.readAll()));
  QSslConfiguration::setDefaultConfiguration(config);
  return true;
}

}  // namespace testsupport
