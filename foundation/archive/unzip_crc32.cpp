/*
 * Computes the zip CRC-32, using carry-less multiplication for the bulk of longer inputs and zlib
 * for the rest. On x86-64, UnzipCrc32 folds the largest multiple of 16 bytes when there are at
 * least 64 and the processor supports it, then hands the running value and the tail to crc32_z.
 * Other processors and short inputs go straight to zlib, and the result is the same on either
 * path.
 */
#include "foundation/archive/unzip_crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)

constexpr size_t kFoldBlock = 64;

// Folding constants of the bit-reflected polynomial 0xEDB88320: x^(4*128+32) and x^(4*128-32)
// mod P for the four-lane fold, x^(128+32) and x^(128-32) for one lane, x^64 for the last fold,
// then P and floor(x^64 / P) for the Barrett reduction.
alignas(16) constexpr uint64_t kFold4[] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr uint64_t kFold1[] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr uint64_t kFold64[] = {0x0163cd6124, 0};
alignas(16) constexpr uint64_t kBarrett[] = {0x01db710641, 0x01f7011641};

// Carries `value` forward to the position of `next`. Each 64-bit half is multiplied by its own
// constant, and XOR serves as addition, so the remainder modulo the polynomial is preserved.
__attribute__((target("sse4.1,pclmul"))) __m128i FoldInto(__m128i value, __m128i constants,
                                                          __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// `size` is a multiple of 16 and at least kFoldBlock; `crc` is the inverted running value.
__attribute__((target("sse4.1,pclmul"))) uint32_t FoldCrc(uint32_t crc, const unsigned char* data,
                                                          size_t size) {
  auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  // Mixing the running value into the first four bytes is what continues an earlier checksum.
  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += kFoldBlock;
  size -= kFoldBlock;
  const __m128i fold4 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  // Each lane's next block lies 64 bytes further on, hence the four-lane constants. An input of
  // exactly 64 bytes skips this loop.
  for (; size >= kFoldBlock; data += kFoldBlock, size -= kFoldBlock) {
    x1 = FoldInto(x1, fold4, load(data));
    x2 = FoldInto(x2, fold4, load(data + 16));
    x3 = FoldInto(x3, fold4, load(data + 32));
    x4 = FoldInto(x4, fold4, load(data + 48));
  }
  const __m128i fold1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  // The lanes are 16 bytes apart and must be merged in data order, since each fold moves x1
  // forward by one block.
  x1 = FoldInto(x1, fold1, x2);
  x1 = FoldInto(x1, fold1, x3);
  x1 = FoldInto(x1, fold1, x4);
  // Takes at most three blocks: 112 bytes leave 48 after the first four.
  for (; size >= 16; data += 16, size -= 16) x1 = FoldInto(x1, fold1, load(data));

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold1, 0x10));
  const __m128i fold64 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00),
                     _mm_srli_si128(x1, 4));
  // Barrett reduction to 32 bits.
  const __m128i barrett = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  // Gets the quotient from the low 32 bits; the next step multiplies it by P, and the final XOR
  // leaves the remainder in the second 32-bit lane.
  __m128i x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, low32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2r), 1));
}

bool HasCarrylessMultiply() {
  // Asked once and remembered. Both features are needed, as the final extract is an SSE4.1
  // instruction.
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

uint32_t UnzipCrc32(uint32_t crc, const unsigned char* data, size_t size) {
#if defined(__x86_64__)
  if (size >= kFoldBlock && HasCarrylessMultiply()) {
    // Rounds down to a multiple of 16: 79 bytes fold 64 and leave 15 for zlib.
    const size_t folded = size & ~size_t{15};
    // The public value is the inverted register, so it is inverted on the way in and again on the
    // way out.
    crc = ~FoldCrc(~crc, data, folded);
    data += folded;
    size -= folded;
  }
#endif
  return static_cast<uint32_t>(crc32_z(crc, data, size));
}
