// wavetool: the common waveform jobs over wavio, exprgen and shapegen, one verb per job.
// Exit status: 0 success, 1 usage error, 2 failed job.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "commands.h"
#include "output.h"
#include "waveform.h"

#ifndef WAVETOOL_VERSION
#define WAVETOOL_VERSION "0"
#endif

namespace wavetool {

namespace {

std::string helpText(const Verb& verb) {
    std::string s =
        "usage: wavetool " + std::string(verb.synopsis) + "\n\n" + verb.summary + "\n\nOptions:\n";
    for (const OptSpec& o : verb.options()) {
        std::string left = "  ";
        if (o.shortName) {
            left += '-';
            left += o.shortName;
            left += ", ";
        } else {
            left += "    ";
        }
        left += "--";
        left += o.name;
        if (o.valueName) {
            left += ' ';
            left += o.valueName;
        }
        if (left.size() < 30)
            left.resize(30, ' ');
        else
            left += "  ";
        s += left + o.help + "\n";
    }
    const std::string more = verb.details ? verb.details() : std::string();
    if (!more.empty()) s += "\n" + more;
    return s;
}

std::string mainHelp() {
    std::string s =
        "usage: wavetool [-q] VERB [options] ...\n\n"
        "Waveform files for arbitrary waveform and function generators: look at them, convert\n"
        "them, make them from equations and standard shapes, combine and plot them.\n\nVerbs:\n";
    for (const Verb& v : verbs()) {
        std::string left = "  " + std::string(v.name);
        left.resize(12, ' ');
        s += left + v.summary + "\n";
    }
    s += "\n'wavetool VERB --help' shows the options of a verb.\n\n" + formatListing() +
         "\nNumbers take SI suffixes: 10k, 100M, 1G, 2.5u, 10ns.\n"
         "Exit status: 0 success, 1 usage error, 2 failed job.\n";
    return s;
}

int run(int argc, char** argv) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "-q" || a == "--quiet") {
            output().quiet = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(mainHelp().c_str(), stdout);
            return kExitOk;
        } else if (a == "--version") {
            std::printf("wavetool %s\n", WAVETOOL_VERSION);
            return kExitOk;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fputs(mainHelp().c_str(), stderr);
        return kExitUsage;
    }
    const std::string_view name = argv[i];
    const Verb* verb = nullptr;
    for (const Verb& v : verbs())
        if (name == v.name) verb = &v;
    if (!verb) {
        if (!name.empty() && name[0] == '-')
            usageError("unknown option " + std::string(name) + " (try 'wavetool --help')");
        usageError("unknown verb '" + std::string(name) + "' (try 'wavetool --help')");
    }
    const std::vector<OptSpec> specs = verb->options();
    Args args;
    args.parse(argc, argv, i + 1, specs, verb->name);
    if (args.has("help")) {
        std::fputs(helpText(*verb).c_str(), stdout);
        return kExitOk;
    }
    if (args.has("quiet")) output().quiet = true;
    output().progressAllowed = !output().quiet && ::isatty(STDERR_FILENO);
    return verb->run(args);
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
        std::fprintf(stderr, "wavetool: out of memory\n");
        return wavetool::kExitFailed;
    }
}
