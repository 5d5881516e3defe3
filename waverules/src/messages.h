// The records a check hands back: appended in order to the caller's array.
#pragma once

#include <wavekit/waverules.h>

#include <cstdint>
#include <string>

namespace rules {

class Messages {
  public:
    Messages(WkrMessage* records, int32_t capacity) : records_(records), capacity_(capacity) {}

    void add(int32_t severity, int32_t code, int64_t line, const std::string& text);
    int32_t count() const { return count_; }
    bool overflowed() const { return overflowed_; }

  private:
    WkrMessage* records_;
    int32_t capacity_;
    int32_t count_ = 0;
    bool overflowed_ = false;
};

}  // namespace rules
