#include "mathlib/mathlib.h"

#include <cmath>

// Placeholder until the own implementations land: forwards to the C library.
namespace wavekit::mathlib {

double sin(double x) noexcept {
    return std::sin(x);
}
double cos(double x) noexcept {
    return std::cos(x);
}
double tan(double x) noexcept {
    return std::tan(x);
}
double asin(double x) noexcept {
    return std::asin(x);
}
double exp(double x) noexcept {
    return std::exp(x);
}
double log(double x) noexcept {
    return std::log(x);
}
double log10(double x) noexcept {
    return std::log10(x);
}
double pow(double x, double y) noexcept {
    return std::pow(x, y);
}

}  // namespace wavekit::mathlib
