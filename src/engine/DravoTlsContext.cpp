/*
 * Keeps one process-wide client SSL_CTX, built lazily under a mutex and rebuilt whenever
 * SSL_CERT_FILE or SSL_CERT_DIR changes. NewSession creates each connection's SSL from it and
 * binds the peer name used for the certificate check.
 */
#include "engine/DravoTlsContext.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <mutex>

namespace dravo {
namespace {

std::mutex g_mutex;
SSL_CTX* g_context = nullptr;
std::string g_contextKey;

// Joins both variables with a newline. An unset variable counts as empty, so SSL_CERT_FILE=/a with
// no SSL_CERT_DIR gives "/a\n".
std::string TrustKey() {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  return std::string(file ? file : "") + '\n' + (dir ? dir : "");
}

SSL_CTX* BuildContext(std::string& error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    error = "cannot create TLS context: " + DravoTlsContext::TakeErrors();
    return nullptr;
  }
  // Refuses anything older than TLS 1.2.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // With SSL_VERIFY_PEER and no callback, a certificate that fails verification makes the
  // handshake fail.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    error = "cannot load the system trust store: " + DravoTlsContext::TakeErrors();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // A peer that closes the connection without close_notify ends the stream like a graceful close;
  // a body with a known length still notices the missing bytes.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx;
}

bool IsIPv4Literal(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

}  // namespace

SSL* DravoTlsContext::NewSession(const std::string& host, std::string& error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string key = TrustKey();
  if (!g_context || key != g_contextKey) {
    SSL_CTX* fresh = BuildContext(error);
    if (!fresh) return nullptr;
    // Sessions made earlier hold their own reference, so they keep working after the old context
    // is released.
    if (g_context) SSL_CTX_free(g_context);  // sessions keep their own reference
    g_context = fresh;
    g_contextKey = key;
  }
  SSL* ssl = SSL_new(g_context);
  if (!ssl) {
    error = "cannot create TLS session: " + TakeErrors();
    return nullptr;
  }
  // A wildcard must be a whole label: "*.example.com" can match, "f*.example.com" cannot.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool ok;
  // An IPv4 literal is checked against the certificate's IP addresses and gets no SNI, which
  // carries host names only.
  if (IsIPv4Literal(host)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  } else {
    ok = SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
  }
  if (!ok) {
    error = "cannot set the TLS peer name: " + TakeErrors();
    SSL_free(ssl);
    return nullptr;
  }
  return ssl;
}

std::string DravoTlsContext::TakeErrors() {
  std::string text;
  unsigned long code;
  // ERR_get_error pops the oldest error, so the loop empties the thread's queue in order.
  while ((code = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof(buf));
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

}  // namespace dravo
