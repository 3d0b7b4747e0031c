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
#include <vector>

#include "program_run.h"

namespace zolt::run {

// What the table and the JUnit report keep of one outcome.
struct Row {
    std::string program;
    std::string stop;  // "break", "unimplemented", "limit" or "error"
    std::uint64_t steps = 0;
    bool pass = false;
    bool error = false;                  // nothing ran
    std::string result;                  // "pass", the first failed expectation, or the error
    std::vector<std::string> failures;   // every failed expectation, "expected A=2A, got A=00"
    std::vector<std::string> errorLines;  // the error and every assembler message
    std::vector<std::string> summary;     // the summary lines, for the report's system-out
};

Row RowOf(const ProgramOutcome& outcome, const RunSetup& setup);

// The table, a line for each program (program, stop, steps, result), then "N passed, M failed".
std::string Table(const std::vector<Row>& rows);

// One JSON object for the outcome, without a newline (the fields are listed in the man page).
std::string JsonLine(const ProgramOutcome& outcome, const RunSetup& setup);

// One testsuite with one testcase per program: a failure with the failed expectations, an error
// with the file's or the assembler's message.
std::string JUnitReport(const std::vector<Row>& rows);

}  // namespace zolt::run
