#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// Deterministic content of the test server's bodies: the byte at `offset` of the body with `seed`.
// Each 8-byte block is one mixed 64-bit value of (seed, offset / 8), so any slice of a body of any
// size can be computed without storing it.
void FillBody(uint64_t seed, uint64_t offset, uint8_t* out, size_t len);

// sha256 of the whole body of `size` bytes with `seed`, lower-case hex.
std::string BodySha256Hex(uint64_t seed, uint64_t size);

// sha256 of a file's content, lower-case hex; "" when the file cannot be read.
std::string FileSha256Hex(const std::string& path);

}  // namespace testsupport
