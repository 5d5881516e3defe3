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
    std::vector<OptionDef> (*options)();
    // Further help text (choices listed from the tables the verb dispatches on).
    std::string (*details)();
    int (*run)(const Args& args);
    std::vector<PositionalDef> (*positionals)();  // nullptr: none
};

std::span<const Verb> verbs();

// Option groups shared by several verbs.
std::vector<OptionDef> withCommon(std::vector<OptionDef> own);
extern const std::vector<OptionDef> kLoadOptions;
extern const std::vector<OptionDef> kSaveOptions;
std::vector<std::string> writableFormatNames();
// The verbs that draw: -o OUT and --format png|svg; the format they choose (0 PNG, 1 SVG, from
// --format or OUT's extension, else a usage error naming the verb); the picture written.
struct Plot;
extern const std::vector<OptionDef> kPictureOptions;
int pictureFormat(const Args& args, const std::string& out, const std::string& verb);
void writePicture(const std::string& out, int format, const Plot& plot);
std::vector<OptionDef> join(std::initializer_list<std::vector<OptionDef>> groups);

// "Formats:" listing from the format table (read and write columns).
std::string formatListing();

// The verbs.
std::vector<OptionDef> infoOptions();
std::string infoDetails();
std::vector<PositionalDef> infoPositionals();
int runInfo(const Args& args);

std::vector<OptionDef> convertOptions();
std::string convertDetails();
std::vector<PositionalDef> convertPositionals();
int runConvert(const Args& args);

std::vector<OptionDef> equationOptions();
std::string equationDetails();
int runEquation(const Args& args);

std::vector<OptionDef> shapeOptions();
std::string shapeDetails();
std::vector<PositionalDef> shapePositionals();
int runShape(const Args& args);

std::vector<OptionDef> calcOptions();
std::string calcDetails();
std::vector<PositionalDef> calcPositionals();
int runCalc(const Args& args);

std::vector<OptionDef> plotOptions();
std::string plotDetails();
std::vector<PositionalDef> plotPositionals();
int runPlot(const Args& args);

std::vector<OptionDef> spectrumOptions();
std::string spectrumDetails();
std::vector<PositionalDef> spectrumPositionals();
int runSpectrum(const Args& args);

std::vector<OptionDef> analyseOptions();
std::string analyseDetails();
std::vector<PositionalDef> analysePositionals();
int runAnalyse(const Args& args);
std::vector<OptionDef> editOptions();
std::string editDetails();
std::vector<PositionalDef> editPositionals();
int runEdit(const Args& args);

std::vector<OptionDef> markersOptions();
std::string markersDetails();
std::vector<PositionalDef> markersPositionals();
int runMarkers(const Args& args);
std::vector<OptionDef> resampleOptions();
std::string resampleDetails();
std::vector<PositionalDef> resamplePositionals();
int runResample(const Args& args);

// Helpers several verbs share.
struct Waveform;
struct SaveOptions;
// -o and --to and the save options, with the --clock override applied.
void saveResult(Waveform& wave, const Args& args);
std::string requireOutput(const Args& args);

}  // namespace wavetool
