#pragma once

#include <string>

namespace testsupport {

// The per-run test CA: generated once per process on first use (an EC P-256 CA and a server
// certificate for DNS:localhost and IP:127.0.0.1 signed by it), written as PEM files into a private
// temporary folder that is removed when the process exits. All fields are "" when generation failed.
struct TestCertificates {
  std::string caFile, certFile, keyFile;
  static const TestCertificates& Get();
};

// Points SSL_CERT_FILE at the test CA, so code that uses OpenSSL's default verify paths trusts the
// test server's certificate (and nothing else) with verification left on.
void TrustTestCaForOpenSsl();

}  // namespace testsupport
