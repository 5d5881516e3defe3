// The equation words of the rules library, as the tool and the page show them.
#include "equation_notes.h"

#include <wavekit/waverules.h>

#include <algorithm>
#include <vector>

#include "messages.h"

namespace wavetool {

// Turns an equation failure and the '^' warnings into text, with the wording left to the rules
// library and the buffers owned here. A negative result falls back to the plain meaning and its
// code.
std::string explainEquationError(const std::string& text, const EquationDiagnostic& d) {
    const WkrEquationFailure failure{d.error,       d.line, d.column, d.length,
                                     d.sampleIndex, 0,      d.value};
    const std::string meaning = exprgenMessage(d.error);
    std::string out(256, '\0');
    for (;;) {
        const int32_t n = wkrExplainEquation(text.data(), static_cast<int64_t>(text.size()),
                                             &failure, meaning.c_str(), WKR_SPELL_COMMAND_LINE,
                                             out.data(), static_cast<int32_t>(out.size()));
        if (n < 0) return meaning + " (code " + std::to_string(d.error) + ")";
        // The library returns the full text length even when it did not fit: 300 for the 256-byte
        // buffer fails this test, the buffer grows to 301 with its terminator, and the next pass
        // succeeds.
        if (static_cast<std::size_t>(n) < out.size()) {
            out.resize(static_cast<std::size_t>(n));
            return out;
        }
        out.assign(static_cast<std::size_t>(n) + 1, '\0');
    }
}

std::vector<std::string> precedenceNotes(const std::string& text) {
    // At most one note per '^'.
    const auto carets = static_cast<std::size_t>(std::count(text.begin(), text.end(), '^'));
    if (carets == 0) return {};
    std::vector<WkrMessage> records(carets);
    int32_t count = 0;
    // The caret count sizes the buffer and is passed as its capacity; count then says how many
    // records were filled.
    wkrPrecedenceNotes(text.data(), static_cast<int64_t>(text.size()), records.data(),
                       static_cast<int32_t>(records.size()), &count);
    std::vector<std::string> notes;
    for (int32_t i = 0; i < count; ++i)
        notes.emplace_back(records[static_cast<std::size_t>(i)].text);
    return notes;
}

}  // namespace wavetool
