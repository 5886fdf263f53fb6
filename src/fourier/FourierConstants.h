#pragma once

#include "fourier/Ext64.h"

// The extended constants of the transform and the weighting windows, written
// down exactly (each is the 64-bit-mantissa value of the decimal constant the
// formula names, as x86-64's long double literal gives it), so that no
// compiler's decimal parsing takes part in them.
namespace orvake::fourier_detail {

inline constexpr ExtendedBits kPiBits = {false, 0xc90fdaa22168c237ULL, -62};      // 3.141592653589793239
inline constexpr ExtendedBits kTwoPiBits = {false, 0xc90fdaa22168c235ULL, -61};   // 6.283185307179586477
inline constexpr ExtendedBits kFourPiBits = {false, 0xc90fdaa22168c230ULL, -60};  // 12.56637061435917295
inline constexpr ExtendedBits kHammingA = {false, 0xe9bd37a5d60a5a99ULL, -65};    // 0.456521739
inline constexpr ExtendedBits kHammingB = {false, 0x8b21642d14fad2b3ULL, -64};    // 0.543478261
inline constexpr ExtendedBits kBlackmanA = {false, 0xfe3d1cc100e6afcdULL, -65};   // 0.49656
inline constexpr ExtendedBits kBlackmanB = {false, 0xda6a012599ed7c70ULL, -65};   // 0.42659
inline constexpr ExtendedBits kBlackmanC = {false, 0x9d627bf61aa3f035ULL, -67};   // 0.076848

}  // namespace orvake::fourier_detail
