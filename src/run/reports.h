// The reports of a graded call of zolt-run: what each program's outcome shows a teacher, in the
// table at the end of the text output, as one JSON object a line, and as a JUnit XML file for a
// CI server or an autograder.
//
//     std::vector<zolt::run::Row> rows;
//     ... for each outcome, in order: out << zolt::run::JsonLine(outcome, setup) << '\n';
//                                      rows.push_back(zolt::run::RowOf(outcome));
//     out << zolt::run::Table(rows);           // the table and "2 passed, 1 failed"
//     Write(file, zolt::run::JUnitReport(rows));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"

namespace zolt::run {

// What the table and the JUnit report keep of one outcome.
struct Row {
    std::string program;
    std::string stop;  // "break", "unimplemented", "limit" or "error"
    std::uint64_t steps = 0;
    bool pass = false;
    bool error = false;                   // nothing ran
    std::string result;                   // "pass", the first failed expectation, or the error
    std::vector<std::string> failures;    // every failed expectation, "expected A=2A, got A=00"
    std::vector<std::string> errorLines;  // the error and every assembler message
    std::vector<std::string> summary;     // the summary lines
    // What a report's system-out holds: the seed, the notices, the kept trace lines, the summary.
    std::vector<std::string> output;
    std::string score;  // an exercise's row: "3/5" (the table then shows it in place of the stop and steps)
};

// A name (a path, bytes as the system keeps them) as text that a report can hold and that
// decodes back to the same bytes: each byte that is not part of a valid UTF-8 character is
// written \xHH (two upper-case hexadecimal digits), and so is a backslash that would read as the
// start of one (a backslash before x and two hexadecimal digits), so a valid name without that
// pattern comes back unchanged. Each use escapes a few valid characters too: Xml the control
// characters XML 1.0 cannot hold and U+FFFE, U+FFFF; Terminal every control character (C0, DEL,
// C1), so that no name can move the cursor, draw a row or hide one.
enum class NameFor { Json, Xml, Terminal };
std::string EscapedName(std::string_view name, NameFor where);

// Text for XML: EscapedName's Xml form, then the five special characters as entities; in an
// attribute also tab, newline and carriage return as character references.
std::string Xml(std::string_view text, bool attribute = false);

// What a JUnit report says of the call itself.
struct ReportContext {
    std::string timestamp;  // local time, "2026-12-17T18:05:00"
    std::string hostname;
    static ReportContext Now();
};

Row RowOf(const ProgramOutcome& outcome, const RunSetup& setup);

// The table, a line for each program (program, stop, steps, result; or for an exercise program,
// score, result), then "N passed, M failed".
std::string Table(const std::vector<Row>& rows);

// One JSON object for the outcome, without a newline (the fields are listed in the man page).
std::string JsonLine(const ProgramOutcome& outcome, const RunSetup& setup);

// A testsuites root around one testsuite with one testcase per program: a failure with the
// failed expectations, an error with the file's or the assembler's messages, and the row's output
// in system-out.
std::string JUnitReport(const std::vector<Row>& rows, const ReportContext& context);

}  // namespace zolt::run
