// SHA-256 (FIPS 180-4), self-contained so that every build, the Windows one
// included, hashes alike. The job journal names file contents and colour
// maps by their digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hueshift::job {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  // With `use_cpu` the processor's SHA extensions compress where it has
  // them (job/sha256_cpu.h); the digest is the same either way.
  explicit Sha256(bool use_cpu = true);
  // Adds `size` bytes to the message.
  void update(const void* data, std::size_t size);
  // The digest of everything added; the object is spent afterwards.
  Digest finish();

 private:
  void compress(const uint8_t* block);
  // `blocks` whole 64-byte blocks.
  void compress_blocks(const uint8_t* data, std::size_t blocks);

  std::array<uint32_t, 8> state_{};
  std::array<uint8_t, 64> block_{};
  std::size_t used_ = 0;
  uint64_t length_ = 0;  // bytes added
  bool cpu_ = false;
};

// The digest of `size` bytes.
Digest sha256(const void* data, std::size_t size);

// The 64 lower-case hex digits of a digest.
std::string digest_hex(const Digest& digest);

}  // namespace hueshift::job
