/* The public header compiles as plain C99. */
#include <wavekit/waverules.h>

/* Compiling is the check; the body only reads back what it has set. A struct with fewer members
   than the values listed for it breaks a C constraint, and a renamed member breaks the assignment
   or the sum that uses it. */
int rules_header_c_check(void) {
    WkrTextOptions o = {0, 0, 0, WKR_SPELL_COMMAND_LINE, 0};
    WkrShapeArgs s = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    WkrEquationFailure f = {WKR_EQUATION_PRECEDENCE, 0, 0, 0, 0, 0, 0.0};
    WkrMessage m;
    m.code = WKR_TEXT_CR_ONLY;
    return (int)o.headerLines + m.code + WKR_OK + s.sweepTimeGiven + f.line + WKR_ARG_NOT_WHOLE;
    WkrSaveOptions save = {"text", 0, 1e8, 1, WKR_SPELL_PYTHON};
    WkrOutputFacts facts = {WKR_PATH_MISSING, 0, 1, 0, WKR_SPELL_COMMAND_LINE, 0};
    WkrOutputPlan plan = {WKR_WRITE_REPLACE, 0};
    m.code = WKR_SAVE_CLIPPED;
    WkrOpenFacts open = {0, 0, 1, 0};
    WkrOpenPlan route = {WKR_ROUTE_LIBRARY, {0, 0}, 0, 0, 0, 0, 0};
    WkrTrailerResult trailer = {WKR_DEFAULT_CLOCK, 1, 0};
    m.code = WKR_OPEN_NOT_WAVEFORM + WKR_SNIFF_BYTES + WKR_TRAILER_BYTES;
    return (int)o.headerLines + m.code + WKR_OK + save.clip + facts.kind + plan.keepMode +
           open.csvNamed + route.route + trailer.absent;
}
