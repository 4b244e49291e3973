/*
 * Generates, once per process, a CA and a server certificate for localhost with OpenSSL, and
 * writes them as PEM files into a fresh temporary folder. Generate registers removal of that
 * folder at exit as soon as the folder exists, so the output of a half-finished run is removed
 * too. Get keeps the result in a function-local static, so every caller sees the same files. Any
 * failing step returns the struct with empty paths, and callers check for that.
 */
#include "TestCertificates.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Both globals are set once by Generate, and RemoveFolder reads them at exit.
std::string g_folder;  // removed at exit by the process that made it
pid_t g_owner = 0;

void RemoveFolder() {
  // A forked child inherits the atexit handler, so the pid check leaves the removal to the process
  // that created the folder.
  if (g_folder.empty() || ::getpid() != g_owner) return;  // a forked child leaves it alone
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer and the certificate are both given to the context, so that the "hash" and
  // "keyid:always" values can be taken from the subject's key and the issuer's key.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (self-signed when issuer is null).
Cert MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     bool isCa) {
  Cert cert(X509_new());
  // The version value 2 stands for X.509 v3, which is needed to carry extensions.
  if (!cert || X509_set_version(cert.get(), 2) != 1) return nullptr;

  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // Clearing the top bit keeps the 128-bit serial positive when it is encoded as an integer.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool serialOk = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  if (!serialOk) return nullptr;

  // Valid from a day ago (clock skew) for thirty days: certificates live only for one run.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600)) {
    return nullptr;
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Dravolin tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;
  // The public key is set before the extensions are added, because the subject key identifier
  // "hash" is computed from it.
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;

  bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (isCa) {
    // pathlen:0 lets the CA sign end-entity certificates only, not further CAs.
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
         AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  if (!ok) return nullptr;
  // With no issuer key the certificate signs itself with its own key.
  if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  // The "x" mode fails if the file already exists, and the file is then restricted to its owner
  // before any key material is written.
  FILE* file = std::fopen(path.c_str(), "wx");
  if (!file) return false;
  ::fchmod(fileno(file), 0600);
  bool ok = cert ? PEM_write_X509(file, cert) == 1
                 : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // The fclose result counts too, because buffered PEM data is only flushed when the file is
  // closed.
  return std::fclose(file) == 0 && ok;
}

TestCertificates Generate() {
  TestCertificates result;
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "dravolin-testca-XXXXXX").string();
  if (ec || !::mkdtemp(pattern.data())) return result;
  g_folder = pattern;
  g_owner = ::getpid();
  // Removal is registered right after the folder exists, before any later step that may fail.
  std::atexit(&RemoveFolder);

  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return result;
  Cert ca = MakeCertificate(caKey.get(), "Dravolin Test CA", nullptr, nullptr, true);
  if (!ca) return result;
  Cert server = MakeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), false);
  if (!server) return result;

  std::string caFile = g_folder + "/ca.pem";
  std::string certFile = g_folder + "/server.pem";
  std::string keyFile = g_folder + "/server-key.pem";
  if (!WritePem(caFile, ca.get(), nullptr) || !WritePem(certFile, server.get(), nullptr) ||
      !WritePem(keyFile, nullptr, serverKey.get())) {
    return result;
  }
  result.caFile = caFile;
  result.certFile = certFile;
  result.keyFile = keyFile;
  return result;
}

}  // namespace

const TestCertificates& TestCertificates::Get() {
  // The function-local static is initialised once, even with concurrent callers, so a failed
  // generation is not retried.
  static const TestCertificates certificates = Generate();
  return certificates;
}

void TrustTestCaForOpenSsl() {
  const TestCertificates& certificates = TestCertificates::Get();
  // Nothing is set when generation failed, and an earlier SSL_CERT_FILE is overwritten.
  if (!certificates.caFile.empty()) ::setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
}

}  // namespace testsupport
