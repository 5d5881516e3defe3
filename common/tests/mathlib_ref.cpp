// The project's elementary functions as plain C symbols, for tests in other languages (the
// Python tests compute their expected samples through these, bit for bit as the libraries do).
// Built for the tests only; never installed.
#include "mathlib/mathlib.h"

#define WK_REF extern "C" __attribute__((visibility("default")))

WK_REF double wk_ref_sin(double x) {
    return wavekit::mathlib::sin(x);
}
WK_REF double wk_ref_cos(double x) {
    return wavekit::mathlib::cos(x);
}
WK_REF double wk_ref_tan(double x) {
    return wavekit::mathlib::tan(x);
}
WK_REF double wk_ref_asin(double x) {
    return wavekit::mathlib::asin(x);
}
WK_REF double wk_ref_exp(double x) {
    return wavekit::mathlib::exp(x);
}
WK_REF double wk_ref_log(double x) {
    return wavekit::mathlib::log(x);
}
WK_REF double wk_ref_log10(double x) {
    return wavekit::mathlib::log10(x);
}
WK_REF double wk_ref_pow(double x, double y) {
    return wavekit::mathlib::pow(x, y);
}
