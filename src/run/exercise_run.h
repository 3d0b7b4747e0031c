// Every case of an exercise over every program of a class: each program read once, each case run
// on a machine of its own with the case's data put where the program wrote nothing, its
// conditions checked and scored, and the outcomes kept small (no memory image), so that a class
// of thousands fits.
//
//     zolt::run::ExerciseSetup setup;              // the cases, the base run setup, the seed
//     std::string error;
//     if (!zolt::run::PrepareExercise(setup, error)) ... the reference or a data file is at fault ...
//     zolt::run::GradeAll<zolt::run::ExerciseOutcome>(paths, setup, 4,
//         [](zolt::run::ExerciseOutcome&& o) { return std::move(o); },
//         [&](std::size_t, const zolt::run::ExerciseOutcome& o) {
//             ... o.score of o.maxScore, each case's checks and its repeat line ...
//         });
//
// The case's data never silently replaces the program's own bytes: memory, data and random
// bytes that fall on an address the source wrote make the case fail with an error saying so (an
// image owns no address: the data is written over it). A fill writes only where a source wrote
// nothing, and never over an image.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "exercise.h"
#include "pool.h"
#include "program_run.h"

namespace zolt::run {

struct CaseOutcome {
    std::size_t number = 0;  // in the exercise file, from 1
    std::string name;
    Visibility visibility = Visibility::Visible;
    double points = 0, score = 0;
    bool pass = false;
    std::string error;                  // why the case could not run for this program (a missing label, a clash)
    ProgramOutcome run;                 // the run: start, result, end state, trace lines, checks
    std::optional<std::uint32_t> seed;  // the exercise's seed, when the case draws random bytes
    std::string repeat;                 // a failed case: the command line that runs it alone
};

struct ExerciseOutcome {
    ProgramOutcome program;  // the path, its notices, diagnostics and errors; no run of its own
    std::vector<CaseOutcome> cases;
    double score = 0, maxScore = 0;
    bool pass = false;  // every case passed
};

struct ExerciseSetup {
    RunSetup base;                     // start, registers, power-on, steps, trace of every case
    std::vector<ExerciseCase> cases;   // the cases to run
    std::vector<std::size_t> numbers;  // each case's number in the file
    std::uint32_t seed = 0;            // the random data of every case is drawn from it
    // The command line that repeats a failed case alone: (its number, the program, whether it draws).
    std::function<std::string(std::size_t, const std::string&, bool)> repeat;
    // Filled by PrepareExercise: per case, its conditions parsed (labels still names), the bytes
    // of its data sources, and the conditions its reference solution gives.
    struct Data {
        std::bitset<kMemorySize> written;
        ZeroedPtr<MemoryImage> bytes;  // as the loader made it
    };
    std::vector<std::vector<std::variant<Expectation, ExpectationError>>> expects;
    std::vector<std::vector<Data>> data;
    std::vector<std::vector<Expectation>> referenceExpectations;
};

// Assembles the data sources and runs the reference solution of each case. False, with the
// error in one line, when one cannot be read or assembled, or a reference does not stop at a break.
bool PrepareExercise(ExerciseSetup& setup, std::string& error);

// Every case of the exercise over one program; the grader running short of memory is its
// graderFault, never an exception.
ExerciseOutcome GradeProgram(const std::string& path, const ExerciseSetup& setup);

// GradeProgram for every path on up to `jobs` threads, the calling one included, then
// make(outcome) on the thread that graded it (the text a call prints of it, its row), and
// report(i, made) on the calling thread in the order of paths: handing a result out only writes.
template <class Made>
void GradeAll(const std::vector<std::string>& paths, const ExerciseSetup& setup, std::size_t jobs,
              const std::function<Made(ExerciseOutcome&&)>& make,
              const std::function<void(std::size_t, const Made&)>& report)
{
    RunInPool<Made>(
        paths.size(), jobs, [&](std::size_t i) { return make(GradeProgram(paths[i], setup)); }, report);
}

// A graded run without an exercise as one case of one point, named "run", so that the
// platforms' reports read both alike.
ExerciseOutcome AsExercise(const ProgramOutcome& outcome);

}  // namespace zolt::run
