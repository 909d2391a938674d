/*
 * Writes bytes as two upper-case hex digits and a space, choosing the method by what the processor
 * supports. PutHexCells sends whole groups of eight bytes through the SSSE3 routine and hands the
 * remainder to the table routine, which does everything elsewhere. Both return the advanced output
 * pointer, so the second continues where the first stopped. The table and the shuffle patterns are
 * computed at compile time.
 */
#include "app/text/hex_cells.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace text {

namespace {

constexpr char16_t kDigits[] = u"0123456789ABCDEF";

struct CellTable {
  char16_t cells[256][3];
  constexpr CellTable() : cells{} {
    for (int b = 0; b < 256; ++b) {
      cells[b][0] = kDigits[b >> 4];
      cells[b][1] = kDigits[b & 0x0F];
      cells[b][2] = u' ';
    }
  }
};
constexpr CellTable kTable;

#if defined(__x86_64__)

// Eight bytes make 16 digits, spread into 24 units by three shuffles: unit k
// takes digit 2 * (k / 3) + k % 3, and every third unit is the space.
struct Spread {
  std::array<std::array<std::uint8_t, 16>, 3> pick{};
  std::array<std::array<std::uint8_t, 16>, 3> space{};
  constexpr Spread() {
    for (int k = 0; k < 24; ++k) {
      auto& pick_bytes = pick[std::size_t(k / 8)];
      auto& space_bytes = space[std::size_t(k / 8)];
      const std::size_t low = std::size_t(k % 8 * 2);
      pick_bytes[low + 1] = 0x80;  // the high byte of a unit is zero
      if (k % 3 == 2) {
        // A shuffle index with its top bit set yields zero, which leaves room for the space to be
        // ORed in.
        pick_bytes[low] = 0x80;
        space_bytes[low] = ' ';
      } else {
        // Unit 10, for example, takes digit 3 * 2 + 1 = 7, the low half of byte 3, and sits at
        // byte 4 of the second vector.
        pick_bytes[low] = std::uint8_t(k / 3 * 2 + k % 3);
      }
    }
  }
};
constexpr Spread kSpread;

// Call only where SSSE3 is present; `out` needs 24 units for each group.
__attribute__((target("ssse3"))) char16_t* PutEightsSsse3(char16_t* out, const std::uint8_t* bytes,
                                                          std::size_t eights) {
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i to_letters = _mm_set1_epi8('A' - '0' - 10);
  __m128i pick[3], space[3];
  for (int v = 0; v < 3; ++v) {
    pick[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpread.pick[v].data()));
    space[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpread.space[v].data()));
  }
  for (std::size_t i = 0; i < eights; ++i, bytes += 8, out += 24) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    // The shift works on 16-bit lanes, so bits of the neighbouring byte slip in; the mask removes
    // them.
    const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), low_nibble);
    const __m128i nibbles = _mm_unpacklo_epi8(high, _mm_and_si128(x, low_nibble));
    // Adds 7 to nibbles above nine only: 15 + 48 + 7 = 70, which is 'F'.
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), to_letters);
    const __m128i digits = _mm_add_epi8(_mm_add_epi8(nibbles, zero_char), letters);
    for (int v = 0; v < 3; ++v) {
      const __m128i units = _mm_or_si128(_mm_shuffle_epi8(digits, pick[v]), space[v]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v), units);
    }
  }
  return out;
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

#endif

}  // namespace

char16_t* PutHexCellsByTable(char16_t* out, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, out += 3) std::memcpy(out, kTable.cells[bytes[i]], 6);
  return out;
}

char16_t* PutHexCells(char16_t* out, const std::uint8_t* bytes, std::size_t n) {
#if defined(__x86_64__)
  if (kHasSsse3) {
    out = PutEightsSsse3(out, bytes, n / 8);
    bytes += n / 8 * 8;
    // Must come last, since the two steps above need the full count: 21 bytes make two groups, and
    // 5 remain.
    n %= 8;
  }
#endif
  return PutHexCellsByTable(out, bytes, n);
}

}  // namespace text
