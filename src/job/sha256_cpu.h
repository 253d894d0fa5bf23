// SHA-256's compression on the x86 SHA extensions (SHA-NI), for the
// processors that have them: the job hashes every file it copies and
// converts, and on small files the portable compression (sha256.cc) is a
// fifth of a job's time. Elsewhere (another processor, another compiler)
// sha256_cpu_available() is false and sha256.cc compresses alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hueshift::job {

// Whether this processor has the SHA extensions (and SSE4.1), asked once.
bool sha256_cpu_available();

// Compresses `blocks` 64-byte blocks at `data` into `state`, as FIPS 180-4
// does. Only when sha256_cpu_available().
void sha256_cpu_blocks(std::array<uint32_t, 8>& state, const uint8_t* data, std::size_t blocks,
                       const std::array<uint32_t, 64>& round_constants);

}  // namespace hueshift::job
