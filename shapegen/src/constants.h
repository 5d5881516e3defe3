// The stored decimal constants the shapes compute with. They are decimal approximations on
// purpose: the waveforms users already have were made with exactly these values, so 2*pi is
// 6.283185307 here and 6.283185308 in the sweeps, and every result must match to the last bit.
#pragma once

namespace shapegen::detail {

inline constexpr double kTwoPi = 6.283185307;
inline constexpr double kSweepTwoPi = 6.283185308;            // the sweeps round the other way
inline constexpr double kDegToRad = 0.017453292522222223;     // pi / 180 with pi = 3.141592654
inline constexpr double kDegToPeriod = 0.002777777777777778;  // 1 / 360
inline constexpr double kTwoOverPi = 0.6366197722844561;      // triangle from asin
inline constexpr double kInvTwoPi = 0.15915494309644432;      // 1 / 6.283185307, sine-shaped edges
inline constexpr double kLinearEdgeFactor = 1.25;             // 10-90 % time to full linear edge
inline constexpr double kSineEdgeFactor = 2.073878;           // the same for the sine-shaped edge
inline constexpr double kPercent = 0.01;
inline constexpr double kInvRandMax = 3.051850947599719e-05;  // 1 / 32767: 0..32767 -> 0..1
inline constexpr double kNinth = 0.1111111111111111;          // mean of nine draws
inline constexpr double kLog2E = 1.4426950408889634;          // exp(x) taken as 2^(x * log2 e)

// Pink filter bank (refined first-order filters), in the order of the update.
inline constexpr double kPinkB0Pole = 0.99886, kPinkB0Gain = 0.0555179;
inline constexpr double kPinkB1Gain = 0.0750759, kPinkB1Pole = 0.99332;
inline constexpr double kPinkB2Pole = 0.969, kPinkB2Gain = 0.153852;
inline constexpr double kPinkB3Gain = 0.3104856, kPinkB3Pole = 0.8665;
inline constexpr double kPinkB4Gain = 0.5329522, kPinkB4Pole = 0.55;
inline constexpr double kPinkB5Pole = -0.7616, kPinkB5Gain = 0.016898;
inline constexpr double kPinkDirect = 0.5362;
inline constexpr double kPinkB6Gain = 0.115926;

}  // namespace shapegen::detail
