/*
 * Computes the test server's deterministic bodies and their SHA-256 digests. FillBody turns each
 * 8-byte block index into a mixed 64-bit value of seed and index, and stores it little-endian so
 * the bytes are the same on any host. BodySha256Hex streams a body through FillBody in 1 MiB
 * pieces, and FileSha256Hex hashes a file on disk, so a download can be compared with what was
 * served. Both return "" when any OpenSSL step or the file read fails.
 */
#include "TestBody.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace testsupport {
namespace {

inline uint64_t BlockValue(uint64_t seed, uint64_t block) {
  // Seed and block index are combined, then pass through several xor-shift-and-multiply rounds, so
  // that neighbouring blocks or seeds give unrelated values.
  uint64_t z = (block ^ (seed * 0xD1B54A32D192ED03ull)) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline void StoreLittleEndian(uint64_t value, uint8_t* out) {
  // Little-endian byte order is fixed, so a body is identical on hosts of either byte order.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &value, 8);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

std::string Hex(const unsigned char* digest, unsigned int len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0xf]);
  }
  return hex;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

DigestContext NewSha256() {
  DigestContext ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

std::string FinishHex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) return "";
  return Hex(digest, len);
}

}  // namespace

void FillBody(uint64_t seed, uint64_t offset, uint8_t* out, size_t len) {
  if (len == 0) return;
  uint64_t block = offset / 8;
  // Example: offset 13 gives block 1 and skip 5. The first 3 output bytes are bytes 5 to 7 of
  // block 1, and whole blocks then follow from block 2.
  size_t skip = static_cast<size_t>(offset % 8);
  uint8_t tmp[8];
  if (skip != 0) {
    StoreLittleEndian(BlockValue(seed, block++), tmp);
    size_t n = std::min<size_t>(8 - skip, len);
    std::memcpy(out, tmp + skip, n);
    out += n;
    len -= n;
  }
  while (len >= 8) {
    StoreLittleEndian(BlockValue(seed, block++), out);
    out += 8;
    len -= 8;
  }
  if (len > 0) {
    // The tail takes the leading bytes of the next block, so block is not advanced here.
    StoreLittleEndian(BlockValue(seed, block), tmp);
    std::memcpy(out, tmp, len);
  }
}

std::string BodySha256Hex(uint64_t seed, uint64_t size) {
  DigestContext ctx = NewSha256();
  if (!ctx) return "";
  std::vector<uint8_t> buffer(1 << 20);
  // Because FillBody starts at any offset, the 1 MiB pieces join into exactly the bytes of a
  // single pass.
  for (uint64_t offset = 0; offset < size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
    FillBody(seed, offset, buffer.data(), n);
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return "";
    offset += n;
  }
  return FinishHex(ctx.get());
}

std::string FileSha256Hex(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return "";
  DigestContext ctx = NewSha256();
  if (!ctx) return "";
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return "";
    // A short read ends the loop, either at end of file or on an error; ferror below tells the two
    // apart.
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) return "";
  return FinishHex(ctx.get());
}

}  // namespace testsupport
