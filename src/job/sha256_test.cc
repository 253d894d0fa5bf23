/*
 * Checks the SHA-256 digests in two ways: against fixed hex strings, and the default compression
 * against the portable one. Each digest gets its own Sha256, since finish() spends the object.
 */
#include "job/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace hueshift::job {
namespace {

struct Vector {
  std::string message;
  const char* digest;
};

// FIPS 180-4 examples and the padding edges (55, 56 and 64 bytes).
TEST(Sha256Test, KnownVectors) {
  // With the 0x80 byte and the 8-byte length, 55 bytes fill one 64-byte block exactly, while 56
  // spill the padding into a second.
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(digest_hex(sha256(v.message.data(), v.message.size())), v.digest) << v.message.size();
    Sha256 portable(false);
    portable.update(v.message.data(), v.message.size());
    EXPECT_EQ(digest_hex(portable.finish()), v.digest) << v.message.size();
  }
}

// The processor's compression (where there is one) gives the portable
// digests, for every length around a few blocks and in pieces.
TEST(Sha256Test, TheProcessorsExtensionsHashAsThePortableCode) {
  std::string message;
  uint32_t seed = 12345;
  for (int i = 0; i < 700; ++i) {
    // Unsigned arithmetic wraps, so every run builds the same message.
    seed = seed * 1103515245 + 12345;
    message += static_cast<char>(seed >> 16);
  }
  // As 7 shares no factor with 64, the 101 lengths from 0 to 700 leave every possible remainder in
  // the last block.
  for (std::size_t size = 0; size <= message.size(); size += 7) {
    Sha256 cpu;
    Sha256 portable(false);
    // At 700 bytes the pieces are 233 and 467, so the second starts 41 bytes into a block.
    cpu.update(message.data(), size / 3);
    cpu.update(message.data() + size / 3, size - size / 3);
    portable.update(message.data(), size);
    EXPECT_EQ(digest_hex(cpu.finish()), digest_hex(portable.finish())) << size;
  }
}

TEST(Sha256Test, PiecesHashAsTheWhole) {
  const std::string million(1000000, 'a');
  Sha256 hash;
  for (std::size_t at = 0; at < million.size(); at += 997) {
    // The last piece, at 999991, has only 9 bytes.
    hash.update(million.data() + at, std::min<std::size_t>(997, million.size() - at));
  }
  EXPECT_EQ(digest_hex(hash.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace hueshift::job
