// The codeplug unit checksum. The sum wraps modulo 65536, so it is the low 16
// bits of the plain sum of the bytes: on x86-64, PSADBW adds 16 bytes into two
// 64-bit lanes in one instruction, twice as fast as widening them into 16-bit
// lanes. Elsewhere the bytes are summed in sixteen 16-bit lanes, which the
// compiler turns into vector adds; each lane wraps as the sum itself does.
#include "codeplug/unit_checksum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace Kestrom {

std::uint16_t CalcUnitDataCheckSum(std::span<const std::uint8_t> data) noexcept {
    std::size_t i = 0;
    std::uint16_t sum = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes0 = zero;
    __m128i lanes1 = zero;
    const auto add32 = [&](const std::uint8_t* bytes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
        lanes0 = _mm_add_epi64(lanes0, _mm_sad_epu8(a, zero));
        lanes1 = _mm_add_epi64(lanes1, _mm_sad_epu8(b, zero));
    };
    for (; i + 32 <= data.size(); i += 32) add32(data.data() + i);
    // The last bytes are summed from a copy padded with zeros, which add
    // nothing: a loop over them byte by byte cost a quarter of the time.
    if (i < data.size()) {
        std::uint8_t last[32] = {};
        std::memcpy(last, data.data() + i, data.size() - i);
        add32(last);
        i = data.size();
    }
    const __m128i lanes = _mm_add_epi64(lanes0, lanes1);
    sum = static_cast<std::uint16_t>(_mm_cvtsi128_si32(lanes) + _mm_cvtsi128_si32(_mm_srli_si128(lanes, 8)));
#else
    constexpr std::size_t kLanes = 16;
    std::uint16_t lanes[kLanes] = {};
    for (; i + kLanes <= data.size(); i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j) lanes[j] = static_cast<std::uint16_t>(lanes[j] + data[i + j]);
    for (const std::uint16_t lane : lanes) sum = static_cast<std::uint16_t>(sum + lane);
#endif
    for (; i < data.size(); ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
    return static_cast<std::uint16_t>(sum + 0xAAAB);
}

}  // namespace Kestrom
