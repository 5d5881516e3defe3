// wavetool: the common waveform jobs over wavio, exprgen and shapegen, one verb per job.
// Exit status: 0 success, 1 usage error, 2 failed job.
//
// The command line is parsed by CLI11: one subcommand per verb, its options and positionals
// built from the verb's tables, each value checked (and numbers with suffixes rewritten as
// plain digits) by a validator made from the same table row.
#include <unistd.h>
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>
#include <wavekit/waveops.h>
#include <wavekit/waverules.h>
#include <wavekit/wavio.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "cli.h"
#include "commands.h"
#include "output.h"
#include "sysfile.h"
#include "waveform.h"

#ifndef WAVETOOL_VERSION
#define WAVETOOL_VERSION "0"
#endif

namespace wavetool {

namespace {

constexpr const char* kMainSynopsis = "[-q | -v] [-j N] VERB [options] ...";

const Verb* findVerb(std::string_view name) {
    for (const Verb& v : verbs())
        if (name == v.name) return &v;
    return nullptr;
}

// Help in the order people read it: the usage line first, then what the verb does, its
// arguments and options, and the tables it dispatches on.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App* app, std::string) const override {
        const Verb* verb = app->get_parent() ? findVerb(app->get_name()) : nullptr;
        return "usage: wavetool " + std::string(verb ? verb->synopsis : kMainSynopsis) + "\n\n";
    }
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::string out = make_usage(app, name) + make_description(app) + make_positionals(app) +
                          make_groups(app, mode) + make_subcommands(app, mode);
        const std::string footer = make_footer(app);
        if (!footer.empty()) out += "\n" + footer;
        return out;
    }
};

std::string mainFooter() {
    return "'wavetool VERB --help' shows the options of a verb.\n\n" + formatListing() +
           "\nNumbers take SI suffixes: 10k, 100M, 1G, 2.5u, 10ns.\n"
           "Exit status: 0 success, 1 usage error, 2 failed job.\n";
}

CLI::Validator validatorFor(ValueKind kind, std::span<const std::string_view> units,
                            const std::vector<std::string>& choices, const char* rejects) {
    std::vector<std::string> ownChoices = choices;
    std::vector<std::string_view> ownUnits(units.begin(), units.end());
    std::string description;
    if (kind == ValueKind::Choice) {
        for (const std::string& c : choices) description += (description.empty() ? "" : ",") + c;
        description = "{" + description + "}";
    }
    return CLI::Validator(
        [kind, ownUnits, ownChoices, rejects](std::string& value) {
            return checkValue(kind, ownUnits, ownChoices, rejects, value);
        },
        description);
}

// One verb's options and positionals as CLI11 sees them, and where their values come back.
struct VerbParser {
    const Verb* verb = nullptr;
    CLI::App* app = nullptr;
    std::vector<OptionDef> options;
    std::vector<CLI::Option*> optionHandles;
    std::vector<CLI::Option*> positionalHandles;
    std::vector<std::string> rest;

    void collect(Args& args) const {
        for (std::size_t i = 0; i < options.size(); ++i) {
            const CLI::Option* o = optionHandles[i];
            if (!options[i].valueName) {
                for (std::size_t n = o->count(); n > 0; --n) args.add(options[i].name, "");
            } else {
                for (const std::string& v : o->results()) args.add(options[i].name, v);
            }
        }
        for (const CLI::Option* p : positionalHandles)
            for (const std::string& v : p->results()) args.addPositional(v);
    }
};

void addVerb(CLI::App& main, const Verb& verb, VerbParser& parser) {
    CLI::App* sub = main.add_subcommand(verb.name, verb.summary);
    sub->allow_extras(false);
    sub->group("Verbs");
    const std::string details = verb.details ? verb.details() : std::string();
    if (!details.empty()) sub->footer(details);
    parser.verb = &verb;
    parser.app = sub;
    parser.options = verb.options();
    for (const OptionDef& o : parser.options) {
        std::string names = "--" + std::string(o.name);
        if (o.shortName) names = std::string("-") + o.shortName + "," + names;
        if (o.aliases) {
            std::istringstream in(o.aliases);
            for (std::string alias; in >> alias;) names += ",--" + alias;
        }
        CLI::Option* handle = nullptr;
        if (!o.valueName) {
            handle = sub->add_flag(names, o.help)->disable_flag_override();
        } else {
            // Every occurrence is kept: -e repeats, elsewhere the last one counts.
            handle = sub->add_option(names, o.help)->type_name(o.valueName)->take_all();
            if (o.kind != ValueKind::Text)
                handle->transform(validatorFor(o.kind, o.units, o.choices, o.rejects));
        }
        parser.optionHandles.push_back(handle);
    }
    if (verb.positionals) {
        for (const PositionalDef& p : verb.positionals()) {
            // Bound to a vector, the last positional takes all that are left.
            CLI::Option* handle = p.many ? sub->add_option(p.name, parser.rest, p.help)
                                         : sub->add_option(p.name, p.help);
            handle->type_name("");
            if (!p.choices.empty())
                handle->transform(validatorFor(ValueKind::Choice, {}, p.choices, p.rejects));
            parser.positionalHandles.push_back(handle);
        }
    }
}

std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int run(int argc, char** argv) {
    binaryStdio();
    CLI::App app(
        "Waveform files for arbitrary waveform and function generators: look at them, convert\n"
        "them, make them from equations and standard shapes, combine and plot them.",
        "wavetool");
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(mainFooter());
    app.require_subcommand(0, 1);
    // Options are "-x" and "--name" everywhere: "/name" is a path, also on Windows.
    app.allow_windows_style_options(false);
    // Unknown words before the verb are reported below, as an unknown verb or option.
    app.allow_extras();
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "print nothing on standard error but errors");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "say more about what is done");
    app.set_version_flag("--version", "wavetool " WAVETOOL_VERSION);
    std::string threadsText;
    app.add_option("-j,--threads", threadsText,
                   "threads for large jobs: 0 = every processor this process may use (the "
                   "default), 1 = one thread, at most 1024; results are the same")
        ->type_name("N");

    std::vector<VerbParser> parsers(verbs().size());
    for (std::size_t i = 0; i < verbs().size(); ++i) addVerb(app, verbs()[i], parsers[i]);

    auto chosen = [&]() -> const VerbParser* {
        for (const VerbParser& p : parsers)
            if (p.app->parsed()) return &p;
        return nullptr;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        const VerbParser* p = chosen();
        const std::string verb = p ? std::string(p->verb->name) : std::string();
        std::string msg = oneLine(e.what());
        if (!verb.empty()) msg = verb + ": " + msg;
        // A rejected value already lists what is accepted.
        if (!dynamic_cast<const CLI::ValidationError*>(&e))
            msg += " (try 'wavetool " + verb + (verb.empty() ? "" : " ") + "--help')";
        usageError(msg);
    }

    const VerbParser* parser = chosen();
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string& first = extras.front();
        if (!first.empty() && first[0] != '-')
            usageError("unknown verb '" + first + "' (try 'wavetool --help')");
        usageError("unknown option " + first + " (try 'wavetool --help')");
    }
    if (!parser) {
        std::fputs(app.help().c_str(), stderr);
        return kExitUsage;
    }
    // The library's one message box (a failed byte write of a header) would print, once per
    // byte, what the failed save's error line says once.
    arbSetMessageBoxHandler([](const char*, const char*) {});
    if (!threadsText.empty()) {
        const double value = parseScaled(threadsText, {}).value_or(std::nan(""));
        int32_t threads = 0;
        WkrMessage message;
        if (wkrCheckThreads(value, threadsText.c_str(), WKR_SPELL_COMMAND_LINE, &threads,
                            &message) != WKR_OK)
            usageError(message.text);
        arbSetFileThreads(threads);
        arbSetEquThreads(threads);
        arbSetShapeThreads(threads);
        wopSetThreads(threads);
        wkrSetThreads(threads);
    }
    Args args;
    parser->collect(args);
    if (quiet || args.has("quiet")) output().quiet = true;
    if (verbose || args.has("verbose")) output().verbose = true;
    output().progressAllowed = !output().quiet && ::isatty(STDERR_FILENO);
    return parser->verb->run(args);
}

}  // namespace

}  // namespace wavetool

int main(int argc, char** argv) {
    try {
        return wavetool::run(argc, argv);
    } catch (const wavetool::ToolError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "wavetool: %s\n", e.message.c_str());
        return e.status;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "wavetool: out of memory\n");
        return wavetool::kExitFailed;
    } catch (const std::exception& e) {
        // Whatever else fails ends the same way: one line and the failed-job status.
        std::fflush(stdout);
        std::fprintf(stderr, "wavetool: %s\n", e.what());
        return wavetool::kExitFailed;
    }
}
