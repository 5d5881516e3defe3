// The edit and marker operations both front ends share: names, Python names, descriptions and
// defaults, generated at build time from the JSON table the Python package reads
// (python/src/wavekit/edit_params.json).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wavetool {

struct EditChoiceDef {
    const char* param;
    const char* words;  // space separated
};
struct EditLevelDef {
    const char* measure;
    double level;  // the default level of normalize for this measure
};
struct EditOpDef {
    const char* name;  // the OP of `wavetool VERB OP`
    const char* verb;  // edit or markers
    const char* python;
    const char* description;
};
// A default: a number, a word (value), or required / computed (computed says how).
struct EditDefault {
    const char* op;
    const char* param;
    double number;
    const char* value;
    const char* computed;
};

#include "edit_table.inc"

std::vector<std::string> editOpNames(std::string_view verb);
const EditOpDef* findEditOp(std::string_view verb, std::string_view name);
const EditDefault* findEditDefault(std::string_view op, std::string_view param);
std::vector<std::string> editChoices(std::string_view param);
double editLevel(std::string_view measure);
// "Operations:" listing of a verb from the table.
std::string editOpListing(std::string_view verb);

}  // namespace wavetool
