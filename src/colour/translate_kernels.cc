#include "colour/translate_kernels.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HUESHIFT_X86_KERNELS 1
#endif

namespace hueshift::colour {

void translate_attributes_scalar(const AttributeMap& map, uint8_t* page, std::size_t length) {
  // The restrict-qualified pointers tell the compiler that the stores into
  // the page never change the table, so several look-ups can be in flight at
  // once; the unroll request gets that at -O2 too.
  const uint8_t* __restrict table = map.data();
  uint8_t* __restrict cells = page;
#pragma GCC unroll 8
  for (std::size_t i = 1; i < length; i += 2) cells[i] = table[cells[i]];
}

#if HUESHIFT_X86_KERNELS
namespace {

// The look-up of every byte of a register in the 256-entry map, held as
// sixteen tables of 16 entries (table k holds entries 16k to 16k+15).
//
// pshufb picks table[x & 15] for every byte x, or 0 where bit 7 of x is
// set. So pshufb(table k, x) | pshufb(table k+8, x ^ 0x80) is entry
// 16 (k + 8 * bit 7) + (x & 15) of the map; of those eight candidates, bits
// 4 to 6 of x pick one in three rounds of blends (blendv takes bit 7 of each
// mask byte, so x is doubled byte by byte to bring bits 6, 5 and 4 there in
// turn: an add, which more execution ports take than a shift).
// 16 shuffles and 7 blends for a whole register.

__attribute__((target("sse4.1"))) inline __m128i lookup_sse41(const __m128i* tables, __m128i x) {
  const __m128i high = _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80)));
  __m128i pick[8];  // plain arrays: a vector type loses its alignment as a template argument
  for (int k = 0; k < 8; ++k) {
    pick[k] = _mm_or_si128(_mm_shuffle_epi8(tables[k], x), _mm_shuffle_epi8(tables[k + 8], high));
  }
  const __m128i bit6 = _mm_add_epi8(x, x);
  const __m128i bit5 = _mm_add_epi8(bit6, bit6);
  const __m128i bit4 = _mm_add_epi8(bit5, bit5);
  const __m128i p01 = _mm_blendv_epi8(pick[0], pick[1], bit4);
  const __m128i p23 = _mm_blendv_epi8(pick[2], pick[3], bit4);
  const __m128i p45 = _mm_blendv_epi8(pick[4], pick[5], bit4);
  const __m128i p67 = _mm_blendv_epi8(pick[6], pick[7], bit4);
  const __m128i p03 = _mm_blendv_epi8(p01, p23, bit5);
  const __m128i p47 = _mm_blendv_epi8(p45, p67, bit5);
  return _mm_blendv_epi8(p03, p47, bit6);
}

// Translates the attribute bytes of 32 bytes of a page at `cells` (an even
// offset of the page).
__attribute__((target("sse4.1"))) inline void block_sse41(const __m128i* tables, uint8_t* cells) {
  const __m128i characters = _mm_set1_epi16(0x00FF);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 16));
  // The 16 attribute bytes side by side, a's first.
  const __m128i attributes = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
  const __m128i mapped = lookup_sse41(tables, attributes);
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cells),
                   _mm_or_si128(_mm_and_si128(a, characters), _mm_unpacklo_epi8(zero, mapped)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 16),
                   _mm_or_si128(_mm_and_si128(b, characters), _mm_unpackhi_epi8(zero, mapped)));
}

__attribute__((target("sse4.1"))) void translate_sse41(const AttributeMap& map, uint8_t* page,
                                                       std::size_t length) {
  constexpr std::size_t kBlock = 32;
  __m128i tables[16];
  for (std::size_t k = 0; k < 16; ++k) {
    tables[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(map.data() + 16 * k));
  }
  std::size_t at = 0;
  for (; at + kBlock <= length; at += kBlock) block_sse41(tables, page + at);
  const std::size_t rest = length - at;
  if (rest > 1) {
    std::array<uint8_t, kBlock> last{};
    std::memcpy(last.data(), page + at, rest);
    block_sse41(tables, last.data());
    std::memcpy(page + at, last.data(), rest);
  }
}

__attribute__((target("avx2"))) inline __m256i lookup_avx2(const __m256i* tables, __m256i x) {
  const __m256i high = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i pick[8];
  for (int k = 0; k < 8; ++k) {
    pick[k] = _mm256_or_si256(_mm256_shuffle_epi8(tables[k], x),
                              _mm256_shuffle_epi8(tables[k + 8], high));
  }
  const __m256i bit6 = _mm256_add_epi8(x, x);
  const __m256i bit5 = _mm256_add_epi8(bit6, bit6);
  const __m256i bit4 = _mm256_add_epi8(bit5, bit5);
  const __m256i p01 = _mm256_blendv_epi8(pick[0], pick[1], bit4);
  const __m256i p23 = _mm256_blendv_epi8(pick[2], pick[3], bit4);
  const __m256i p45 = _mm256_blendv_epi8(pick[4], pick[5], bit4);
  const __m256i p67 = _mm256_blendv_epi8(pick[6], pick[7], bit4);
  const __m256i p03 = _mm256_blendv_epi8(p01, p23, bit5);
  const __m256i p47 = _mm256_blendv_epi8(p45, p67, bit5);
  return _mm256_blendv_epi8(p03, p47, bit6);
}

// Translates the attribute bytes of 64 bytes of a page at `cells` (an even
// offset of the page). The pack and the unpacks work within each 128-bit
// lane, so the attributes come back to the places they were taken from.
__attribute__((target("avx2"))) inline void block_avx2(const __m256i* tables, uint8_t* cells) {
  const __m256i characters = _mm256_set1_epi16(0x00FF);
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 32));
  const __m256i attributes = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
  const __m256i mapped = lookup_avx2(tables, attributes);
  const __m256i zero = _mm256_setzero_si256();
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(cells),
      _mm256_or_si256(_mm256_and_si256(a, characters), _mm256_unpacklo_epi8(zero, mapped)));
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(cells + 32),
      _mm256_or_si256(_mm256_and_si256(b, characters), _mm256_unpackhi_epi8(zero, mapped)));
}

__attribute__((target("avx2"))) void translate_avx2(const AttributeMap& map, uint8_t* page,
                                                    std::size_t length) {
  constexpr std::size_t kBlock = 64;
  __m256i tables[16];
  for (std::size_t k = 0; k < 16; ++k) {
    tables[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(map.data() + 16 * k)));
  }
  std::size_t at = 0;
  for (; at + kBlock <= length; at += kBlock) block_avx2(tables, page + at);
  const std::size_t rest = length - at;
  if (rest > 1) {
    std::array<uint8_t, kBlock> last{};
    std::memcpy(last.data(), page + at, rest);
    block_avx2(tables, last.data());
    std::memcpy(page + at, last.data(), rest);
  }
}

// The whole map in four registers of 64 entries. vpermi2b looks each byte
// of a register up in 128 table bytes by its low seven bits: once in
// entries 0 to 127 and once in 128 to 255, and bit 7 of the byte picks
// between the two. Only the odd bytes (the attributes) take the result, so
// the page is translated 64 bytes at a time in place: no packing, and the
// last block is read and written through a byte mask, never past `length`.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i lookup_avx512(
    const __m512i* tables, __m512i x) {
  const __m512i low = _mm512_permutex2var_epi8(tables[0], x, tables[1]);
  const __m512i high = _mm512_permutex2var_epi8(tables[2], x, tables[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void translate_avx512(
    const AttributeMap& map, uint8_t* page, std::size_t length) {
  constexpr std::size_t kBlock = 64;
  constexpr __mmask64 kAttributes = 0xAAAAAAAAAAAAAAAAULL;  // the odd bytes
  __m512i tables[4];
  for (std::size_t k = 0; k < 4; ++k) tables[k] = _mm512_loadu_si512(map.data() + 64 * k);
  std::size_t at = 0;
  for (; at + 2 * kBlock <= length; at += 2 * kBlock) {
    const __m512i a = _mm512_loadu_si512(page + at);
    const __m512i b = _mm512_loadu_si512(page + at + kBlock);
    _mm512_storeu_si512(page + at,
                        _mm512_mask_blend_epi8(kAttributes, a, lookup_avx512(tables, a)));
    _mm512_storeu_si512(page + at + kBlock,
                        _mm512_mask_blend_epi8(kAttributes, b, lookup_avx512(tables, b)));
  }
  for (; at < length; at += kBlock) {
    const std::size_t rest = length - at;
    const __mmask64 in_page = rest >= kBlock ? ~__mmask64{0} : (__mmask64{1} << rest) - 1;
    const __m512i a = _mm512_maskz_loadu_epi8(in_page, page + at);
    _mm512_mask_storeu_epi8(page + at, in_page & kAttributes, lookup_avx512(tables, a));
  }
}

}  // namespace
#endif

namespace {

struct Variants {
  std::array<TranslateVariant, 4> list{};
  std::size_t count = 0;
};

Variants find_variants() {
  Variants v;
  v.list[v.count++] = {"scalar", translate_attributes_scalar};
#if HUESHIFT_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) v.list[v.count++] = {"sse4.1", translate_sse41};
  if (__builtin_cpu_supports("avx2")) v.list[v.count++] = {"avx2", translate_avx2};
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    v.list[v.count++] = {"avx512vbmi", translate_avx512};
  }
#endif
  return v;
}

const Variants& variants() {
  static const Variants found = find_variants();
  return found;
}

}  // namespace

std::span<const TranslateVariant> available_translate_variants() {
  const Variants& v = variants();
  return {v.list.data(), v.count};
}

const TranslateVariant& chosen_translate_variant() {
  const Variants& v = variants();
  return v.list[v.count - 1];
}

}  // namespace hueshift::colour
