// The ways translate_attributes can do its work: the plain loop, one table
// look-up per attribute byte, which is the reference, and look-ups in vector
// registers for processors that have them (SSE4.1, AVX2 and AVX-512 with
// VBMI on x86). Which
// one runs is chosen once, at run time, from what the processor supports;
// every variant gives exactly the scalar loop's bytes for any map.
//
// The vector variants take the page 64 (AVX2) or 32 (SSE4.1) bytes at a
// time: the attribute bytes are packed into one register, looked up in the
// 256-entry map held as sixteen 16-byte tables (pshufb), and put back between
// the unchanged character bytes. A last block shorter than that goes through
// a small local buffer, so nothing is read or written past `length`. The
// AVX-512 variant looks up all 64 bytes of a block at once (vpermi2b over the
// map in four registers) and keeps the results for the odd bytes only; its
// last block is loaded and stored under a byte mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "colour/attribute_map.h"

namespace hueshift::colour {

using TranslateKernel = void (*)(const AttributeMap& map, uint8_t* page, std::size_t length);

struct TranslateVariant {
  const char* name;  // "scalar", "sse4.1", "avx2", "avx512vbmi"
  TranslateKernel kernel;
};

// The reference: each byte at an odd offset below `length` replaced by its
// entry in `map`.
void translate_attributes_scalar(const AttributeMap& map, uint8_t* page, std::size_t length);

// Every variant that this processor can run: the scalar loop first, then the
// vector ones, the fastest last.
std::span<const TranslateVariant> available_translate_variants();

// The variant translate_attributes uses: the fastest available one.
const TranslateVariant& chosen_translate_variant();

}  // namespace hueshift::colour
