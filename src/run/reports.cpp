/*
 * Turns program outcomes into the printed reports: a table with one row per program, a one-line
 * JSON object per outcome, and a JUnit XML document. RowOf flattens an outcome into a Row that
 * Table and JUnitReport then consume, with the error lines, failed checks and output (seed,
 * notices, trace, summary) already gathered. Names and messages pass through EscapedName, which
 * writes bytes that are invalid UTF-8 or unfit for the target as \xNN so that the text decodes
 * back to the same bytes. Xml adds entity escaping on top of that, and ReportContext::Now supplies
 * the timestamp and hostname the JUnit suite carries.
 */
#include "reports.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include <nlohmann/json.hpp>

#include "file_error.h"
#include "hex_text.h"

namespace zolt::run {
namespace {

// A failed check as one line: an expect text A=05 with got A=03 gives 'expected A=05, got A=03'.
std::string Failure(const CheckedExpectation& check) { return "expected " + check.expect + ", got " + check.got; }

// Text for XML: the name escape for the characters XML 1.0 cannot hold, then the five special
// characters as entities; in an attribute also tab, newline and carriage return as character
// references, since a parser turns them into spaces otherwise.
}  // namespace

std::string Xml(std::string_view text, bool attribute)
{
    std::string xml;
    // EscapedName runs first, so control bytes are already \xNN before the entity pass, and its
    // backslashes need no XML escaping.
    for (const char c : EscapedName(text, NameFor::Xml)) {
        switch (c) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        case '"': xml += "&quot;"; break;
        case '\'': xml += "&apos;"; break;
        // In element text these three characters stay as they are; in an attribute they become
        // references, so a tab between a and b comes out as a&#9;b and survives parsing.
        case '\t': xml += attribute ? "&#9;" : "\t"; break;
        case '\n': xml += attribute ? "&#10;" : "\n"; break;
        case '\r': xml += attribute ? "&#13;" : "\r"; break;
        default: xml += c;
        }
    }
    return xml;
}

namespace {

// Every line gets a newline, the last one included; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

}  // namespace

std::string EscapedName(std::string_view name, NameFor where)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(name.size());
    // Writes one byte as a backslash, an x and two uppercase hex digits.
    const auto escape = [&](unsigned char byte) {
        text += "\\x";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    };
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    while (i < name.size()) {
        // A length of 0 marks a byte that begins no valid UTF-8 sequence; that byte alone is
        // escaped and the loop moves on by one.
        const std::size_t length = Utf8SequenceLength(name, i);
        const auto byte = static_cast<unsigned char>(name[i]);
        bool escaped = length == 0;
        // For a one-byte character: for example, the literal text \x41 is written as \x5Cx41, so
        // reading it back yields the backslash and its three characters, not the byte 41.
        if (length == 1) {
            const bool control = byte < 0x20 || byte == 0x7F;
            // Terminal escapes every C0 control and DEL; Xml escapes the C0 controls that XML 1.0
            // forbids but keeps tab, newline and carriage return; other targets escape no single
            // byte here.
            escaped = where == NameFor::Terminal ? control
                      : where == NameFor::Xml    ? byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r'
                                                 : false;
            // A backslash that would read as an escape is one itself, so that the text decodes
            // back to the same bytes.
            escaped = escaped || (byte == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && isHex(name[i + 2]) &&
                                  isHex(name[i + 3]));
        } else if (length == 2 && where == NameFor::Terminal) {
            // Code points 0080 to 009F are C2 followed by 80 to 9F in UTF-8, so for the terminal
            // both bytes are escaped.
            escaped = byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;  // C1 controls
        } else if (length == 3 && where == NameFor::Xml) {
            escaped = name.substr(i, 3) == "\xEF\xBF\xBE" || name.substr(i, 3) == "\xEF\xBF\xBF";  // U+FFFE, U+FFFF
        }
        if (escaped) {
            // Every byte of an escaped sequence is written as \xNN, and at least one byte, so an
            // invalid byte still advances the loop.
            for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k)
                escape(static_cast<unsigned char>(name[i + k]));
            i += std::max<std::size_t>(length, 1);
        } else {
            text.append(name.substr(i, length));
            i += length;
        }
    }
    return text;
}

Row RowOf(const ProgramOutcome& outcome, const RunSetup& setup)
{
    Row row;
    row.program = outcome.program;
    row.pass = outcome.pass;
    // Output rows begin with the seed, when one was used, and then the file notices.
    if (setup.powerOnSeed)
        row.output.push_back("Power-on seed " + std::to_string(*setup.powerOnSeed));
    row.output.insert(row.output.end(), outcome.notices.begin(), outcome.notices.end());
    // A program that did not run has no stop, steps or summary, so its row ends here with stop
    // 'error'.
    if (outcome.error) {
        row.error = true;
        row.stop = "error";
        const ProgramError& e = *outcome.error;
        // The assembler's messages already name file, line and column; a read error names the file.
        row.errorLines =
            outcome.diagnostics.empty() || e.commandLine ? std::vector<std::string>{e.message} : outcome.diagnostics;
        // The first error line becomes the row's result, which Table prints and JUnitReport uses
        // as the error message.
        row.result = row.errorLines.front();
        return row;
    }
    row.stop = StopName(outcome.result.reason);
    row.steps = outcome.result.steps;
    for (const CheckedExpectation& check : outcome.checks)
        if (!check.pass)
            row.failures.push_back(Failure(check));
    // Without expectations the only test is the stop itself, so a stop other than a break records
    // the failure 'expected stop=break'.
    if (outcome.checks.empty() && !outcome.pass)
        row.failures.push_back("expected stop=break, got stop=" + row.stop);
    row.result = row.pass ? "pass" : row.failures.front();
    // Trace lines come before the summary, in the order zolt-run prints them.
    row.output.insert(row.output.end(), outcome.traceLines.begin(), outcome.traceLines.end());
    row.summary = SummaryLines(outcome, setup);
    row.output.insert(row.output.end(), row.summary.begin(), row.summary.end());
    return row;
}

std::string Table(const std::vector<Row>& rows)
{
    std::size_t width = std::string_view("PROGRAM").size();
    for (const Row& row : rows)
        width = std::max(width, EscapedName(row.program, NameFor::Terminal).size());
    // Names longer than 60 characters are not cut: line pads only up to width and leaves longer
    // text as it is, so only that row's columns shift.
    width = std::min<std::size_t>(width, 60);  // a very long path pushes its own row only
    const auto line = [&](const std::string& program, const std::string& stop, const std::string& steps,
                          const std::string& result) {
        std::string text = EscapedName(program, NameFor::Terminal);
        text.resize(std::max(width, text.size()), ' ');
        std::string stopColumn = stop;
        // STOP is padded or cut to exactly 13 characters; STEPS is right-aligned in 9, so '11'
        // gets seven leading spaces.
        stopColumn.resize(13, ' ');
        std::string stepsColumn(std::max<std::size_t>(9, steps.size()) - steps.size(), ' ');
        return text + "  " + stopColumn + " " + stepsColumn + steps + "  " + EscapedName(result, NameFor::Terminal) +
               "\n";
    };
    // The scored layout is chosen when the first row has a score; SCORE is then right-aligned to
    // the widest score, at least 5 characters.
    const bool scored = !rows.empty() && !rows.front().score.empty();
    std::size_t scoreWidth = 5;
    for (const Row& row : rows)
        scoreWidth = std::max(scoreWidth, row.score.size());
    const auto scoredLine = [&](const std::string& program, const std::string& score, const std::string& result) {
        std::string text = EscapedName(program, NameFor::Terminal);
        text.resize(std::max(width, text.size()), ' ');
        return text + "  " + std::string(scoreWidth - score.size(), ' ') + score + "  " +
               EscapedName(result, NameFor::Terminal) + "\n";
    };
    std::string table = scored ? scoredLine("PROGRAM", "SCORE", "RESULT") : line("PROGRAM", "STOP", "STEPS", "RESULT");
    std::size_t passed = 0;
    for (const Row& row : rows) {
        // An error row shows its message as it is; a failed row shows 'fail: ' before its first
        // failure.
        const std::string result = row.pass ? "pass" : row.error ? row.result : "fail: " + row.result;
        table += scored ? scoredLine(row.program, row.score, result)
                        : line(row.program, row.stop, row.error ? "-" : std::to_string(row.steps), result);
        passed += row.pass;
    }
    // The failed count is every row that did not pass, error rows included.
    table += std::to_string(passed) + " passed, " + std::to_string(rows.size() - passed) + " failed\n";
    return table;
}

std::string JsonLine(const ProgramOutcome& outcome, const RunSetup& setup)
{
    using Json = nlohmann::ordered_json;
    Json json;
    json["program"] = EscapedName(outcome.program, NameFor::Json);
    json["pass"] = outcome.pass;
    const bool ran = !outcome.error;
    json["stop"] = ran ? StopName(outcome.result.reason) : "error";
    json["steps"] = ran ? outcome.result.steps : 0;
    if (ran) {
        const Registers& r = outcome.end;
        json["start"] = Hex(outcome.start, 4);
        json["state"] = {{"PC", Hex(r.PC, 4)}, {"A", Hex(r.A, 2)}, {"X", Hex(r.X, 2)},
                         {"Y", Hex(r.Y, 2)},   {"S", Hex(r.S, 4)}, {"flags", FlagDigits(r)}};
        json["port_a"] = Hex(r.port, 2);
        // After the stack went round its page the count is unknown: null, beside the step it did.
        json["stack_left"] = outcome.result.stackWrapStep ? Json(nullptr) : Json(outcome.result.stackLeft);
        if (outcome.result.stackWrapStep)
            json["stack_wrap_step"] = outcome.result.stackWrapStep;
    } else {
        // A program that did not run keeps these keys, set to null, so that every line has the
        // same shape.
        json["start"] = nullptr;
        json["state"] = nullptr;
        json["port_a"] = nullptr;
        json["stack_left"] = nullptr;
    }
    Json checks = Json::array();
    for (const CheckedExpectation& check : outcome.checks)
        checks.push_back({{"expect", check.expect}, {"got", check.got}, {"pass", check.pass}});
    json["expectations"] = std::move(checks);
    if (outcome.error) {
        const ProgramError& e = *outcome.error;
        // A line or column of 0 means the whole file and is written as null.
        json["error"] = {{"file", EscapedName(e.file, NameFor::Json)},
                         {"line", e.line ? Json(e.line) : Json(nullptr)},
                         {"column", e.column ? Json(e.column) : Json(nullptr)},
                         {"message", EscapedName(e.message, NameFor::Json)}};
        // Every error of the assembly, not only the first, each as the error is.
        Json errors = Json::array();
        for (const ProgramError& each : outcome.errors)
            errors.push_back({{"file", EscapedName(each.file, NameFor::Json)},
                              {"line", each.line ? Json(each.line) : Json(nullptr)},
                              {"column", each.column ? Json(each.column) : Json(nullptr)},
                              {"message", EscapedName(each.message, NameFor::Json)}});
        json["errors"] = std::move(errors);
    }
    if (!outcome.notices.empty()) {
        Json notices = Json::array();
        for (const std::string& notice : outcome.notices)
            notices.push_back(EscapedName(notice, NameFor::Json));
        json["notices"] = std::move(notices);
    }
    if (!outcome.startNotice.empty())
        json["start_notice"] = outcome.startNotice;
    // stopPlace exists only for a source's run. label and offset are null without a label, and the
    // place fields are null when the program never wrote the byte.
    if (outcome.stopPlace && ran) {
        const StopPlace& p = *outcome.stopPlace;
        const auto known = [&](Json value) { return p.written ? value : Json(nullptr); };
        json["stopped_at"] = {{"address", Hex(p.address, 4)},
                              {"label", p.label.empty() ? Json(nullptr) : Json(p.label)},
                              {"offset", p.label.empty() ? Json(nullptr) : Json(p.offset)},
                              {"file", known(EscapedName(p.file, NameFor::Json))},
                              {"line", known(p.line)},
                              {"column", known(p.column)},
                              {"data", known(p.data)}};
    }
    if (setup.powerOnSeed)
        json["seed"] = *setup.powerOnSeed;
    if (setup.dump && ran) {
        Json bytes = Json::array();
        for (const std::uint8_t byte : outcome.dump)
            bytes.push_back(Hex(byte, 2));
        json["dump"] = {{"from", Hex(outcome.dumpFrom, 4)},
                        {"to", Hex(outcome.dumpFrom + outcome.dump.size() - 1, 4)},
                        {"bytes", bytes}};
    }
    if (setup.trace != TraceMode::None && ran)
        json["trace"] = outcome.traceLines;
    // Every name went through EscapedName; the replacement only guards what else might not be UTF-8.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JUnitReport(const std::vector<Row>& rows, const ReportContext& context)
{
    std::size_t failures = 0, errors = 0;
    std::uint64_t steps = 0;
    for (const Row& row : rows) {
        // A row counts either as an error or, when it did not pass, as a failure, never as both.
        errors += row.error;
        failures += !row.error && !row.pass;
        steps += row.steps;
    }
    // time: the board's time for the steps, so that the report is the same on every machine.
    const auto seconds = [](std::uint64_t count) {
        std::string text = BoardTime(count);
        text.pop_back();  // "0.22s" without its unit
        return text;
    };
    const std::string counts = "tests=\"" + std::to_string(rows.size()) + "\" failures=\"" + std::to_string(failures) +
                               "\" errors=\"" + std::to_string(errors) + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Both elements carry the same counts and total time, since there is a single suite.
    xml += "<testsuites name=\"zolt-run\" " + counts + " time=\"" + seconds(steps) + "\">\n";
    xml += "<testsuite name=\"zolt-run\" " + counts + " skipped=\"0\" time=\"" + seconds(steps) + "\" timestamp=\"" +
           Xml(context.timestamp, true) + "\" hostname=\"" + Xml(context.hostname, true) + "\">\n";
    for (const Row& row : rows) {
        xml += "  <testcase classname=\"zolt-run\" name=\"" + Xml(row.program, true) + "\" time=\"" +
               seconds(row.steps) + "\">\n";
        // The attribute holds only the first line; the body lists every error line of an error
        // row, or every failed check of a failed row.
        if (row.error)
            xml += "    <error message=\"" + Xml(row.result, true) + "\" type=\"error\">" +
                   Xml(Joined(row.errorLines)) + "</error>\n";
        else if (!row.pass)
            xml += "    <failure message=\"" + Xml(row.result, true) + "\" type=\"expectation\">" +
                   Xml(Joined(row.failures)) + "</failure>\n";
        if (!row.output.empty())
            xml += "    <system-out>" + Xml(Joined(row.output)) + "</system-out>\n";
        xml += "  </testcase>\n";
    }
    xml += "</testsuite>\n</testsuites>\n";
    return xml;
}

ReportContext ReportContext::Now()
{
    ReportContext context;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct rather than shared static storage; the timestamp
    // carries no zone offset.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    context.timestamp = stamp;
    char host[256] = {};
    // The buffer starts zeroed and one byte less is passed, so the name ends in a NUL even if
    // gethostname truncates it without one.
    if (gethostname(host, sizeof host - 1) == 0)
        context.hostname = host;
    else
        context.hostname = "localhost";
    return context;
}

}  // namespace zolt::run
