// The verbs, their option tables and the help that is printed from those tables.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli.h"

namespace wavetool {

struct Verb {
    const char* name;
    const char* synopsis;  // after "wavetool "
    const char* summary;
    std::vector<OptSpec> (*options)();
    // Further help text (choices listed from the tables the verb dispatches on).
    std::string (*details)();
    int (*run)(const Args& args);
    std::vector<PosSpec> (*positionals)();  // nullptr: none
};

std::span<const Verb> verbs();

// Option groups shared by several verbs.
std::vector<OptSpec> withCommon(std::vector<OptSpec> own);
extern const std::vector<OptSpec> kLoadOptions;
extern const std::vector<OptSpec> kSaveOptions;
std::vector<std::string> writableFormatNames();
std::vector<OptSpec> join(std::initializer_list<std::vector<OptSpec>> groups);

// "Formats:" listing from the format table (read and write columns).
std::string formatListing();

// The verbs.
std::vector<OptSpec> infoOptions();
std::string infoDetails();
std::vector<PosSpec> infoPositionals();
int runInfo(const Args& args);

std::vector<OptSpec> convertOptions();
std::string convertDetails();
std::vector<PosSpec> convertPositionals();
int runConvert(const Args& args);

std::vector<OptSpec> equationOptions();
std::string equationDetails();
int runEquation(const Args& args);

std::vector<OptSpec> shapeOptions();
std::string shapeDetails();
std::vector<PosSpec> shapePositionals();
int runShape(const Args& args);

std::vector<OptSpec> calcOptions();
std::string calcDetails();
std::vector<PosSpec> calcPositionals();
int runCalc(const Args& args);

std::vector<OptSpec> plotOptions();
std::string plotDetails();
std::vector<PosSpec> plotPositionals();
int runPlot(const Args& args);

// Helpers several verbs share.
struct Waveform;
struct SaveOptions;
// -o and --to and the save options, with the --clock override applied.
void saveResult(Waveform& wave, const Args& args);
std::string requireOutput(const Args& args);

}  // namespace wavetool
