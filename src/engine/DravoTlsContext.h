#pragma once

#include <openssl/ssl.h>

#include <string>

namespace dravo {

// The engine's one TLS client context, shared by every connection of the process. It verifies the
// peer against the system trust store (OpenSSL's default paths, which honour SSL_CERT_FILE and
// SSL_CERT_DIR). When those variables change, the next session gets a context built from the new
// values, so a test can trust its own CA.
class DravoTlsContext {
 public:
  // A new client session on the shared context, with peer verification, SNI (for names) and the
  // host check (by name, or by address for an IPv4 literal) set up for `host`. Null on failure,
  // with the reason in `error`.
  static SSL* NewSession(const std::string& host, std::string& error);

  // OpenSSL's queued errors as one line, and the queue cleared.
  static std::string TakeErrors();
};

}  // namespace dravo
