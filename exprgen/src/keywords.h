// The keyword table of the equation language.
#pragma once

#include <span>

#include "types.h"

namespace exprgen::detail {

// Every row up to and including the end row (whose name begins with "0").
std::span<const KeywordEntry> keywordTable();

// First row whose name is a prefix of text, or nullptr when the end row is reached.
const KeywordEntry* findKeyword(const char* text);

// Printable name of an operation (the keyword naming it).
const char* operationName(Op op);

}  // namespace exprgen::detail
