/*
 * Turns the numeric results of two libraries into sentence fragments. Each library has its own
 * switch, so a code must go to the function that belongs to the library that returned it. For
 * wavio the code alone is not enough, because one code can arise from reading or from writing; the
 * WavioCall argument picks the wording. Neither function keeps state or fails: a code without a
 * case gets a general text.
 */
#include "messages.h"

#include <wavekit/exprgen.h>
#include <wavekit/wavio.h>

namespace wavetool {

std::string wavioMessage(int32_t code, WavioCall call) {
    switch (code) {
        case WAVIO_OK:
            return "success";
        case WAVIO_ERR_OPEN:
            // Load and Csv read an existing file, while Save and InstrumentSave make one, so the
            // same code needs opposite wording.
            return call == WavioCall::Load || call == WavioCall::Csv
                       ? "cannot open the file, or its header cannot be read"
                       : "cannot create the file";
        case WAVIO_ERR_EOF:
            return "the file ends before all its points";
        case WAVIO_ERR_READ:
            return "a read failed, or the byte-count header is missing or broken";
        case WAVIO_ERR_WRITE:
            return "a write failed";
        case WAVIO_ERR_UNKNOWN_TYPE:
            return "unknown type code, or a bit count outside 2..32";
        case WAVIO_ERR_NOT_FORMAT:
            // Only Csv gets the layout causes; the other three calls share the text about
            // identification and record.
            return call == WavioCall::Csv
                       ? "a line does not fit the CSV layout (wrong number of values, a field "
                         "that is not a number, or equal times in the first two lines)"
                       : "the file lacks the identification of its format, or its record "
                         "cannot be used";
        case WAVIO_ERR_RECORD:
            return "the oscilloscope record header cannot be read";
        case WAVIO_ERR_INSTRUMENT:
            // InstrumentSave is the one call worded as a write; the other three are worded as a
            // failed read of the record.
            return call == WavioCall::InstrumentSave ? "the file could not be created or written"
                                                     : "the record could not be read";
        // A code added to the library lands here until it gets its own case.
        default:
            return "unexpected result";
    }
}

// There is no case for success, so call this only after a failure; any unlisted code reads as an
// unexpected error.
std::string exprgenMessage(int32_t code) {
    switch (code) {
        case EXPRGEN_ERR_NAN:
            return "a sample value is not a number";
        case EXPRGEN_ERR_INFINITE:
            return "a sample value is infinite";
        case EXPRGEN_ERR_TOO_HIGH:
            return "a sample value is 50 or more";
        case EXPRGEN_ERR_TOO_LOW:
            return "a sample value is -50 or less";
        case EXPRGEN_ERR_RANGE:
            return "malformed range statement, or no range statement before the last line";
        case EXPRGEN_ERR_SYNTAX:
            return "syntax error";
        case EXPRGEN_ERR_EMPTY_ARGS:
            return "empty argument list";
        case EXPRGEN_ERR_SEED:
            return "invalid seed of the random source";
        case EXPRGEN_ERR_OPEN_PAREN:
            return "a parenthesis or argument list is not closed";
        case EXPRGEN_ERR_CLOSE_PAREN:
            return "more ')' than '('";
        case EXPRGEN_ERR_NEEDS_ARGS:
            return "a function name without its argument list";
        case EXPRGEN_ERR_UNKNOWN_NAME:
            return "unknown name";
        case EXPRGEN_ERR_EMPTY_TEXT:
            return "the equation is empty";
        case EXPRGEN_ERR_TOO_MANY_LINES:
            return "more than 100 lines";
        case EXPRGEN_ERR_LINE_TOO_LONG:
            return "line too long (at most 60 characters, 58 on the last line)";
        case EXPRGEN_ERR_EXTENT:
            return "a range needs more samples than the waveform holds";
        default:
            return "unexpected error";
    }
}

}  // namespace wavetool
