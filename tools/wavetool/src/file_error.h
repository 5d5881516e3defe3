// The form of a job error about a file that the loaders, the savers and the output paths share.
#pragma once

#include <cstdint>
#include <string>

#include "cli.h"

namespace wavetool {

// "PATH: what is wrong (code N)", N being the wavio code the failure corresponds to.
[[noreturn]] inline void fileError(const std::string& path, const std::string& what, int32_t code) {
    jobError(path + ": " + what + " (code " + std::to_string(code) + ")");
}

}  // namespace wavetool
