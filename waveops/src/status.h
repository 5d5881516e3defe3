// The calling thread's last failure detail, and the helpers every export uses to report.
#pragma once

#include <cstdint>
#include <string>

namespace waveops {

// Stores the detail of a failure and returns its code, so an export can `return fail(...)`.
int32_t fail(int32_t code, std::string detail);

// Clears the detail at the start of an export.
void clearDetail();

}  // namespace waveops
