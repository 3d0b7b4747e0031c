#include "reports.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "hex_text.h"

namespace zolt::run {
namespace {

std::string Failure(const CheckedExpectation& check) { return "expected " + check.expect + ", got " + check.got; }

// Text for XML: the five special characters escaped, and the control characters XML 1.0 cannot
// hold at all (a file name may have them) as '?'.
std::string Xml(std::string_view text)
{
    std::string xml;
    for (const char c : text) {
        switch (c) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        case '"': xml += "&quot;"; break;
        case '\'': xml += "&apos;"; break;
        case '\n':
        case '\t': xml += c; break;
        default: xml += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return xml;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

}  // namespace

Row RowOf(const ProgramOutcome& outcome, const RunSetup& setup)
{
    Row row;
    row.program = outcome.program;
    row.pass = outcome.pass;
    if (outcome.error) {
        row.error = true;
        row.stop = "error";
        const ProgramError& e = *outcome.error;
        // The assembler's messages already name file, line and column; a read error names the file.
        row.errorLines = outcome.diagnostics.empty() ? std::vector<std::string>{e.message} : outcome.diagnostics;
        row.result = row.errorLines.front();
        return row;
    }
    row.stop = StopName(outcome.result.reason);
    row.steps = outcome.result.steps;
    for (const CheckedExpectation& check : outcome.checks)
        if (!check.pass)
            row.failures.push_back(Failure(check));
    if (outcome.checks.empty() && !outcome.pass)
        row.failures.push_back("expected stop=break, got stop=" + row.stop);
    row.result = row.pass ? "pass" : row.failures.front();
    row.summary = SummaryLines(outcome, setup);
    return row;
}

std::string Table(const std::vector<Row>& rows)
{
    std::size_t width = std::string_view("PROGRAM").size();
    for (const Row& row : rows)
        width = std::max(width, row.program.size());
    width = std::min<std::size_t>(width, 60);  // a very long path pushes its own row only
    const auto line = [&](const std::string& program, const std::string& stop, const std::string& steps,
                          const std::string& result) {
        std::string text = program;
        text.resize(std::max(width, program.size()), ' ');
        std::string stopColumn = stop;
        stopColumn.resize(13, ' ');
        std::string stepsColumn(std::max<std::size_t>(9, steps.size()) - steps.size(), ' ');
        return text + "  " + stopColumn + " " + stepsColumn + steps + "  " + result + "\n";
    };
    std::string table = line("PROGRAM", "STOP", "STEPS", "RESULT");
    std::size_t passed = 0;
    for (const Row& row : rows) {
        table += line(row.program, row.stop, row.error ? "-" : std::to_string(row.steps),
                      row.pass ? "pass" : row.error ? row.result : "fail: " + row.result);
        passed += row.pass;
    }
    table += std::to_string(passed) + " passed, " + std::to_string(rows.size() - passed) + " failed\n";
    return table;
}

std::string JsonLine(const ProgramOutcome& outcome, const RunSetup& setup)
{
    using Json = nlohmann::ordered_json;
    Json json;
    json["program"] = outcome.program;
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
        json["stack_left"] = outcome.result.stackLeft;
    } else {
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
        json["error"] = {{"file", e.file},
                         {"line", e.line ? Json(e.line) : Json(nullptr)},
                         {"column", e.column ? Json(e.column) : Json(nullptr)},
                         {"message", e.message}};
    }
    if (!outcome.notices.empty())
        json["notices"] = outcome.notices;
    if (!outcome.startNotice.empty())
        json["start_notice"] = outcome.startNotice;
    if (setup.powerOnSeed)
        json["seed"] = *setup.powerOnSeed;
    if (setup.dump && ran) {
        Json bytes = Json::array();
        for (const std::uint8_t byte : outcome.dump)
            bytes.push_back(Hex(byte, 2));
        json["dump"] = {{"from", Hex(setup.dump->first, 4)}, {"to", Hex(setup.dump->second, 4)}, {"bytes", bytes}};
    }
    if (setup.trace != TraceMode::None && ran)
        json["trace"] = outcome.traceLines;
    // A file name need not be UTF-8: such bytes are replaced rather than ending the report.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JUnitReport(const std::vector<Row>& rows)
{
    std::size_t failures = 0, errors = 0;
    for (const Row& row : rows) {
        errors += row.error;
        failures += !row.error && !row.pass;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuite name=\"zolt-run\" tests=\"" + std::to_string(rows.size()) + "\" failures=\"" +
           std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\" skipped=\"0\">\n";
    for (const Row& row : rows) {
        // time: the board's time for the steps, so that the report is the same on every machine.
        std::string seconds = BoardTime(row.steps);
        seconds.pop_back();  // "0.22s" without its unit
        xml += "  <testcase classname=\"zolt-run\" name=\"" + Xml(row.program) + "\" time=\"" + seconds + "\">\n";
        if (row.error)
            xml += "    <error message=\"" + Xml(row.result) + "\" type=\"error\">" + Xml(Joined(row.errorLines)) +
                   "</error>\n";
        else if (!row.pass)
            xml += "    <failure message=\"" + Xml(row.result) + "\" type=\"expectation\">" +
                   Xml(Joined(row.failures)) + "</failure>\n";
        if (!row.summary.empty())
            xml += "    <system-out>" + Xml(Joined(row.summary)) + "</system-out>\n";
        xml += "  </testcase>\n";
    }
    xml += "</testsuite>\n";
    return xml;
}

}  // namespace zolt::run
