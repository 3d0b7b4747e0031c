/*
 * Turns graded outcomes into the report text of each teaching platform, plus a JUnit file, a table
 * row and a JSON line for one exercise. Each platform function walks the outcomes in order. A
 * program with an error contributes an error entry (or only an error message) and none of its
 * cases; any other program adds one entry per case. Small helpers share the work: Text escapes
 * every name and message, CaseFailure and CaseOutput build a case's text, and Total and Rounded
 * make the scores. JSON is built with ordered_json, so keys come out in the order they are set.
 */
#include "platform_reports.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "hex_text.h"

namespace zolt::run {
namespace {

using Json = nlohmann::ordered_json;

// Every program name, case name and message put into a report goes through EscapedName for JSON
// first.
std::string Text(const std::string& text) { return EscapedName(text, NameFor::Json); }

// Indents by two spaces, keeps non-ASCII characters as they are, and replaces invalid UTF-8
// instead of throwing, so one bad byte in a message cannot abort a report; the result ends with a
// newline.
std::string Dump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

// Ends every line with a newline, the last one included; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

// The name of a test: the case's name, after the program's when several programs are graded.
std::string TestName(const ExerciseOutcome& program, const CaseOutcome& c, bool several)
{
    // With several programs, case "sum" of program "add.s" is named "add.s: sum", so that cases
    // from different programs stay apart.
    return Text(several ? program.program.program + ": " + c.name : c.name);
}

// Why a program has no cases: the error and every assembler message.
std::vector<std::string> ErrorLines(const ExerciseOutcome& outcome)
{
    // The assembler's messages, when there are any, take the place of the single error. Otherwise
    // the list holds the error's message, or "not run" when there is no error. The list is never
    // empty, which the callers' front() relies on.
    const ProgramOutcome& p = outcome.program;
    if (!p.diagnostics.empty())
        return p.diagnostics;
    return {p.error ? p.error->message : "not run"};
}

// Adds up maxScore when max is true and the score otherwise.
double Total(const std::vector<ExerciseOutcome>& outcomes, bool max)
{
    double total = 0;
    for (const ExerciseOutcome& o : outcomes)
        total += max ? o.maxScore : o.score;
    return total;
}

// A score rounded to what a report shows, so that 2/3 of a point is 0.6667 and not 0.6666666666666666.
double Rounded(double value) { return std::round(value * 10000) / 10000; }

// Escapes the text after Text has escaped it for JSON, replacing & < > and " with entities; a
// single quote is left as it is.
std::string Html(const std::string& text)
{
    std::string html;
    for (const char c : Text(text)) {
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        default: html += c;
        }
    }
    return html;
}

// One line per condition, "pass  " or "FAIL  " and the condition, with what the run gave after a
// failure. Then come the CaseFailure lines, minus those starting with "expected ", since they
// repeat the failed conditions already listed; what is left is the error, the data seed and the
// repeat line.
std::string CaseOutput(const CaseOutcome& c)
{
    std::vector<std::string> lines;
    for (const CheckedExpectation& check : c.run.checks)
        lines.push_back((check.pass ? "pass  " : "FAIL  ") + check.expect +
                        (check.pass ? "" : " (got " + check.got + ")"));
    const std::vector<std::string> failure = CaseFailure(c);
    for (const std::string& line : failure)
        if (line.rfind("expected ", 0) != 0)
            lines.push_back(line);
    return Text(Joined(lines));
}

// More than one outcome means test names carry the program's name.
bool Several(const std::vector<ExerciseOutcome>& outcomes) { return outcomes.size() > 1; }

}  // namespace

// Prints two decimals, then drops trailing zeros and a bare point: 1.5 gives "1.50" and then
// "1.5", 2 gives "2.00" and then "2", 2/3 gives "0.67".
std::string Points(double points)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", points);
    std::string shown = text;
    while (shown.back() == '0')
        shown.pop_back();
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
}

// An error takes the place of the condition lines. A case with no conditions is reported against
// an implied stop=break condition. The seed and the repeat line follow in either case.
std::vector<std::string> CaseFailure(const CaseOutcome& c)
{
    if (c.pass)
        return {};
    std::vector<std::string> lines;
    if (!c.error.empty()) {
        lines.push_back("error: " + c.error);
    } else {
        for (const CheckedExpectation& check : c.run.checks)
            if (!check.pass)
                lines.push_back("expected " + check.expect + ", got " + check.got);
        if (c.run.checks.empty())
            lines.push_back("expected stop=break, got stop=" + StopName(c.run.result.reason));
    }
    if (c.seed)
        lines.push_back("data seed " + std::to_string(*c.seed));
    if (!c.repeat.empty())
        lines.push_back("repeat: " + c.repeat);
    return lines;
}

// The top-level score is the rounded sum of every score. A program with an error becomes one
// failed test worth its whole max score, and its messages also go into the top-level output.
std::string GradescopeResults(const std::vector<ExerciseOutcome>& outcomes)
{
    Json tests = Json::array();
    std::string output;
    for (const ExerciseOutcome& o : outcomes) {
        if (o.program.error) {
            // Gradescope has no "not gradable": the submission scores 0 and says why.
            output += "not gradable: " + Joined(ErrorLines(o));
            tests.push_back({{"name", Text(o.program.program)},
                             {"score", 0},
                             {"max_score", Rounded(o.maxScore)},
                             {"status", "failed"},
                             {"output", Text(Joined(ErrorLines(o)))},
                             {"visibility", "visible"}});
            continue;
        }
        for (const CaseOutcome& c : o.cases)
            tests.push_back({{"name", TestName(o, c, Several(outcomes))},
                             {"score", Rounded(c.score)},
                             {"max_score", Rounded(c.points)},
                             {"status", c.pass ? "passed" : "failed"},
                             {"output", CaseOutput(c)},
                             {"visibility", VisibilityName(c.visibility)}});
    }
    Json json;
    // Cases of programs with an error add nothing here, so they count as 0.
    json["score"] = Rounded(Total(outcomes, false));
    if (!output.empty())
        json["output"] = Text(output);
    json["tests"] = std::move(tests);
    return Dump(json);
}

// Any program with an error makes the whole result ungradable, with score 0 and the joined error
// lines as the message; such a program adds no tests. Otherwise the score is a fraction: 3 of 4
// points gives 0.75 and the message "3 of 4 points".
std::string PrairieLearnResults(const std::vector<ExerciseOutcome>& outcomes)
{
    Json tests = Json::array();
    bool gradable = true;
    std::string message;
    for (const ExerciseOutcome& o : outcomes) {
        if (o.program.error) {
            gradable = false;
            message += Joined(ErrorLines(o));
            continue;
        }
        for (const CaseOutcome& c : o.cases)
            tests.push_back({{"name", TestName(o, c, Several(outcomes))},
                             {"points", Rounded(c.score)},
                             {"max_points", Rounded(c.points)},
                             {"message", c.pass ? "pass" : Text(CaseFailure(c).front())},
                             {"output", CaseOutput(c)}});
    }
    const double max = Total(outcomes, true);
    Json json;
    json["gradable"] = gradable;
    // The max > 0 test keeps a run worth no points from dividing by zero; it scores 0.
    json["score"] = gradable && max > 0 ? Rounded(Total(outcomes, false) / max) : 0.0;
    json["message"] = gradable ? Points(Total(outcomes, false)) + " of " + Points(max) + " points" : Text(message);
    json["tests"] = std::move(tests);
    return Dump(json);
}

// A program with an error adds one test with status "error" and score 0. The overall status is
// "error" if any program erred, else "fail" if any case failed, else "pass"; max_score is the
// total of every max score.
std::string ClassroomResults(const std::vector<ExerciseOutcome>& outcomes)
{
    Json tests = Json::array();
    bool error = false, failed = false;
    for (const ExerciseOutcome& o : outcomes) {
        if (o.program.error) {
            error = true;
            tests.push_back({{"name", Text(o.program.program)},
                             {"status", "error"},
                             {"message", Text(Joined(ErrorLines(o)))},
                             {"score", 0}});
            continue;
        }
        for (const CaseOutcome& c : o.cases) {
            failed = failed || !c.pass;
            tests.push_back({{"name", TestName(o, c, Several(outcomes))},
                             {"status", c.pass ? "pass" : "fail"},
                             {"message", CaseOutput(c)},
                             {"score", Rounded(c.score)}});
        }
    }
    Json json;
    json["version"] = 1;
    json["status"] = error ? "error" : failed ? "fail" : "pass";
    json["max_score"] = Rounded(Total(outcomes, true));
    json["tests"] = std::move(tests);
    return Dump(json);
}

// The first row names the columns. Each case adds a row with iscorrect 1 or 0, its conditions and
// what the run gave (one per line), the mark as "score/points", and ishidden 1 for any visibility
// but Visible. Programs with an error only add to the prologue, and any prologue makes the
// fraction 0.
std::string CodeRunnerResults(const std::vector<ExerciseOutcome>& outcomes)
{
    Json rows = Json::array();
    rows.push_back({"iscorrect", "Test", "Expected", "Got", "Mark", "ishidden"});
    std::string prologue;
    for (const ExerciseOutcome& o : outcomes) {
        if (o.program.error) {
            prologue += "<pre>" + Html(Joined(ErrorLines(o))) + "</pre>";
            continue;
        }
        for (const CaseOutcome& c : o.cases) {
            std::string expected, got;
            for (const CheckedExpectation& check : c.run.checks) {
                expected += check.expect + "\n";
                got += check.got + "\n";
            }
            // A case that erred shows its error in place of what its conditions got.
            if (!c.error.empty())
                got = "error: " + c.error + "\n";
            rows.push_back({c.pass ? 1 : 0, TestName(o, c, Several(outcomes)), Text(expected), Text(got),
                            Points(c.score) + "/" + Points(c.points), c.visibility != Visibility::Visible ? 1 : 0});
        }
    }
    const double max = Total(outcomes, true);
    Json json;
    json["fraction"] = prologue.empty() && max > 0 ? Rounded(Total(outcomes, false) / max) : 0.0;
    if (!prologue.empty())
        json["prologuehtml"] = "<p>Not gradable:</p>" + prologue;
    json["testresults"] = std::move(rows);
    return Dump(json);
}

// Builds the XML by hand, counting tests, failures and errors as it goes; a case with an error
// counts as an error and not as a failure. Each case's time comes from its steps, the suite's time
// from the sum of all steps, and an errored program's single testcase has time 0.00 and adds no
// steps.
std::string ExerciseJUnit(const std::vector<ExerciseOutcome>& outcomes, const RunSetup& setup,
                          const ReportContext& context)
{
    std::size_t tests = 0, failures = 0, errors = 0;
    std::uint64_t steps = 0;
    std::string cases;
    const auto seconds = [](std::uint64_t count) {
        std::string text = BoardTime(count);
        text.pop_back();
        return text;
    };
    for (const ExerciseOutcome& o : outcomes) {
        const std::string classname = Xml(o.program.program, true);
        // The power-on seed, when set, comes before the program's notices; these notes open each
        // case's system-out.
        std::vector<std::string> notes = o.program.notices;
        if (setup.powerOnSeed)
            notes.insert(notes.begin(), "Power-on seed " + std::to_string(*setup.powerOnSeed));
        if (o.program.error) {
            // One testcase that errs stands for every case of the program.
            ++tests, ++errors;
            const std::vector<std::string> lines = ErrorLines(o);
            cases += "  <testcase classname=\"" + classname + "\" name=\"" + Xml("not gradable", true) +
                     "\" time=\"0.00\">\n    <error message=\"" + Xml(lines.front(), true) + "\" type=\"error\">" +
                     Xml(Joined(lines)) + "</error>\n  </testcase>\n";
            continue;
        }
        for (const CaseOutcome& c : o.cases) {
            ++tests;
            steps += c.run.result.steps;
            cases += "  <testcase classname=\"" + classname + "\" name=\"" + Xml(c.name, true) + "\" time=\"" +
                     seconds(c.run.result.steps) + "\">\n";
            const std::vector<std::string> failure = CaseFailure(c);
            if (!c.error.empty()) {
                ++errors;
                cases += "    <error message=\"" + Xml(failure.front(), true) + "\" type=\"error\">" +
                         Xml(Joined(failure)) + "</error>\n";
            } else if (!c.pass) {
                ++failures;
                cases += "    <failure message=\"" + Xml(failure.front(), true) + "\" type=\"expectation\">" +
                         Xml(Joined(failure)) + "</failure>\n";
            }
            std::vector<std::string> out = notes;
            // Trace and summary lines exist only for a case that ran, that is, one without an
            // error.
            if (c.error.empty()) {
                out.insert(out.end(), c.run.traceLines.begin(), c.run.traceLines.end());
                const std::vector<std::string> summary = SummaryLines(c.run, setup);
                out.insert(out.end(), summary.begin(), summary.end());
            }
            if (!out.empty())
                cases += "    <system-out>" + Xml(Joined(out)) + "</system-out>\n";
            cases += "  </testcase>\n";
        }
    }
    // The same counts go on both testsuites and testsuite.
    const std::string counts = "tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
                               "\" errors=\"" + std::to_string(errors) + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"zolt-run\" " + counts + " time=\"" + seconds(steps) + "\">\n";
    xml += "<testsuite name=\"zolt-run\" " + counts + " skipped=\"0\" time=\"" + seconds(steps) + "\" timestamp=\"" +
           Xml(context.timestamp, true) + "\" hostname=\"" + Xml(context.hostname, true) + "\">\n";
    xml += cases;
    xml += "</testsuite>\n</testsuites>\n";
    return xml;
}

// The result stays empty when every case passes. Otherwise it names the first failing case by
// number and name, with its first failure line. A program with an error is marked as such and
// shows its first error line.
Row ExerciseRow(const ExerciseOutcome& outcome)
{
    Row row;
    row.program = outcome.program.program;
    row.pass = outcome.pass;
    row.score = Points(outcome.score) + "/" + Points(outcome.maxScore);
    if (outcome.program.error) {
        row.error = true;
        row.result = ErrorLines(outcome).front();
        return row;
    }
    for (const CaseOutcome& c : outcome.cases)
        if (!c.pass) {
            row.result = "case " + std::to_string(c.number) + " " + c.name + ": " + CaseFailure(c).front();
            break;
        }
    return row;
}

// Dumped with no indent, so the object fits on one line. For the error and each entry of errors, a
// line or column of 0 becomes null. Cases with an error carry the error in place of stop, steps
// and expectations, and the trace appears only when a trace mode is set.
std::string ExerciseJsonLine(const ExerciseOutcome& outcome, const RunSetup& setup)
{
    const ProgramOutcome& p = outcome.program;
    Json json;
    json["program"] = Text(p.program);
    json["pass"] = outcome.pass;
    json["score"] = Rounded(outcome.score);
    json["max_score"] = Rounded(outcome.maxScore);
    if (p.error) {
        json["error"] = {{"file", Text(p.error->file)},
                         {"line", p.error->line ? Json(p.error->line) : Json(nullptr)},
                         {"column", p.error->column ? Json(p.error->column) : Json(nullptr)},
                         {"message", Text(p.error->message)}};
        Json errors = Json::array();
        for (const auto& e : p.errors)
            errors.push_back({{"file", Text(e.file)},
                              {"line", e.line ? Json(e.line) : Json(nullptr)},
                              {"column", e.column ? Json(e.column) : Json(nullptr)},
                              {"message", Text(e.message)}});
        json["errors"] = std::move(errors);
    }
    if (!p.notices.empty()) {
        Json notices = Json::array();
        for (const std::string& notice : p.notices)
            notices.push_back(Text(notice));
        json["notices"] = std::move(notices);
    }
    if (setup.powerOnSeed)
        json["seed"] = *setup.powerOnSeed;
    Json cases = Json::array();
    for (const CaseOutcome& c : outcome.cases) {
        Json one;
        one["case"] = c.number;
        one["name"] = Text(c.name);
        one["visibility"] = VisibilityName(c.visibility);
        one["points"] = Rounded(c.points);
        one["score"] = Rounded(c.score);
        one["pass"] = c.pass;
        if (!c.error.empty()) {
            one["error"] = Text(c.error);
        } else {
            one["stop"] = StopName(c.run.result.reason);
            one["steps"] = c.run.result.steps;
            Json checks = Json::array();
            for (const CheckedExpectation& check : c.run.checks)
                checks.push_back({{"expect", check.expect}, {"got", check.got}, {"pass", check.pass}});
            one["expectations"] = std::move(checks);
            if (setup.trace != TraceMode::None)
                one["trace"] = c.run.traceLines;
        }
        if (c.seed)
            one["data_seed"] = *c.seed;
        if (!c.repeat.empty())
            one["repeat"] = Text(c.repeat);
        cases.push_back(std::move(one));
    }
    json["cases"] = std::move(cases);
    // The same replacement of invalid UTF-8 as Dump, but with no indent and no trailing newline.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zolt::run
