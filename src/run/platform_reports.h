// The results of a graded call in the formats the teaching platforms read directly, each from the
// same outcomes (an exercise's cases, or a plain graded run as one case):
//
//   GradescopeResults    Gradescope's results.json: the score, and a test per case with its
//                        score, max_score, status, output and visibility
//   PrairieLearnResults  PrairieLearn's results.json: gradable, score from 0 to 1, a test per
//                        case with points and max_points
//   ClassroomResults     the JSON of tests with scores that GitHub Classroom's grading reporter
//                        reads from a grader step (the call's exit status is the command grader's)
//   CodeRunnerResults    Moodle CodeRunner's combinator grader: fraction and a table of results
//   ExerciseJUnit        JUnit with one testcase per case: classname the program, name the case
//
// A program that could not be read or assembled is not gradable where the platform has that
// notion (PrairieLearn's gradable, the reporter's "error" status); elsewhere its cases score 0
// with the error as their output.
//
//     const std::string json = zolt::run::GradescopeResults(outcomes);
#pragma once

#include <string>
#include <vector>

#include "exercise_run.h"
#include "reports.h"

namespace zolt::run {

// The lines that say why a case failed: its error or its failed conditions, the seed of its data,
// and the line that repeats it alone. Empty for a case that passed.
std::vector<std::string> CaseFailure(const CaseOutcome& c);

// A number of points as people write it: "2", "1.5", "0.67".
std::string Points(double points);

std::string GradescopeResults(const std::vector<ExerciseOutcome>& outcomes);
std::string PrairieLearnResults(const std::vector<ExerciseOutcome>& outcomes);
std::string ClassroomResults(const std::vector<ExerciseOutcome>& outcomes);
std::string CodeRunnerResults(const std::vector<ExerciseOutcome>& outcomes);
std::string ExerciseJUnit(const std::vector<ExerciseOutcome>& outcomes, const RunSetup& setup,
                          const ReportContext& context);

// The table's row of an exercise outcome: the score, and pass, the first failure or the error.
Row ExerciseRow(const ExerciseOutcome& outcome);

// One JSON object for an exercise outcome, without a newline (the fields are in the man page).
std::string ExerciseJsonLine(const ExerciseOutcome& outcome, const RunSetup& setup);

}  // namespace zolt::run
