// The shape parameter table both front ends share: parameter names, aliases, units and the
// defaults of every shape. The rows are generated at build time from the JSON table the Python
// package reads (python/src/wavekit/shape_params.json), so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace wavetool {

struct ShapeParamDef {
    const char* name;          // the option without its dashes
    const char* aliases;       // older option names still accepted, space separated
    const char* kind;          // number, degrees, percent, time, frequency, whole, choice
    const char* unit;          // what a plain number means to the Python package
    const char* choices;       // choice: the accepted words, space separated
    const char* valueAliases;  // choice: "old=new" words, space separated
    const char* help;
    int64_t low;   // whole: the lowest value accepted
    int64_t high;  // whole: the highest; below low when the table gives no range
};

struct ShapeDef {
    const char* name;    // the KIND of `wavetool shape`
    const char* python;  // the function of wavekit.shapes
    double amplitude;    // default peak-to-peak amplitude
    const char* description;
    const char* params;  // the parameters that apply, space separated
};

// One default per shape and parameter: a number, a word (value), or computed from the segment
// (computed says how; number and value are then unused).
struct ShapeDefault {
    const char* shape;
    const char* param;
    double number;
    const char* value;
    const char* computed;
};

#include "shape_table.inc"

inline const ShapeParamDef* findShapeParam(std::string_view name) {
    for (const ShapeParamDef& p : kShapeParamDefs)
        if (name == p.name) return &p;
    return nullptr;
}

inline const ShapeDefault* findShapeDefault(std::string_view shape, std::string_view param) {
    for (const ShapeDefault& d : kShapeDefaults)
        if (shape == d.shape && param == d.param) return &d;
    return nullptr;
}

}  // namespace wavetool
