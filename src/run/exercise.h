// An exercise file: the named cases a teacher grades every program of a class by, each with its
// own data, start, conditions, points and visibility, in one short plain-text format.
//
//     # the sum of the eight bytes at 0300-0307, in 0310
//     expect stop=break            # lines before the first case apply to every case
//     [case given data]
//     points 2
//     memory 0300 01 02 03 04 05 06 07 08
//     expect 0310=24
//     [case random data]
//     random 0300-0307 00-1F
//     reference solution.s 0310
//
// A line is a keyword and its words; '#' starts a comment. ParseExercise() reads the text and
// gives the cases, each one the lines before the first case followed by its own, with every bad
// line reported by its line and column. Conditions are those of --expect, and may name a label of
// the program (SUM=24, SUM+1=00); they are checked here with the labels standing for an address
// and resolved for each program when it runs (ExpectationForProgram).
//
//     const zolt::run::ExerciseText parsed = zolt::run::ParseExercise(text, "ex3.txt");
//     for (const auto& bad : parsed.errors) ... bad.line, bad.error.column, bad.error.message ...
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "expectation.h"

namespace zolt::run {

enum class Visibility { Visible, Hidden, AfterDueDate };
// "visible", "hidden", "after_due_date"
std::string VisibilityName(Visibility visibility);

struct ExerciseCase {
    std::string name;  // as written after "[case "
    int line = 0;      // of its "[case" line; 0 for an exercise without cases
    double points = 1;
    Visibility visibility = Visibility::Visible;
    struct Bytes {
        std::uint16_t address = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Bytes> memory;  // `memory ADDR BYTE...`
    struct Random {
        std::uint16_t from = 0, to = 0;  // the addresses, to >= from
        std::uint8_t low = 0, high = 0;  // each byte drawn from low to high
    };
    std::vector<Random> random;
    std::vector<std::string> data;  // `data FILE`: sources assembled, their bytes written over the program
    struct Fill {
        std::uint16_t from = 0, to = 0xFFFF;
        std::vector<std::uint8_t> pattern;  // empty: random bytes
    };
    std::vector<Fill> fills;           // where the program wrote nothing, before the run
    std::optional<std::string> start;  // hexadecimal or a label
    std::optional<std::uint8_t> a, x, y;
    std::optional<std::array<std::uint8_t, 7>> flags;  // NVBDIZC
    std::optional<std::uint64_t> maxSteps;
    std::vector<std::string> expects;  // conditions as written, labels unresolved
    struct Reference {
        std::string file;
        std::vector<std::string> items;  // addresses, FROM-TO ranges, A X Y S PC PA
    };
    std::optional<Reference> reference;

    bool UsesRandom() const;  // random data or a random fill: the case's seed matters
};

struct ExerciseText {
    struct Bad {
        int line = 0;
        ExpectationError error;
    };
    std::vector<ExerciseCase> cases;  // at least one when there are no errors
    std::vector<Bad> errors;
};

// Files named in the exercise (data, reference) are resolved against folder, the exercise
// file's own folder.
ExerciseText ParseExercise(std::string_view text, const std::string& folder);

// The condition `text`, as ParseExpectation gave it once for the whole class, with the
// program's labels in place of their names: "SUM+1=00" becomes "$0311=00" when lookup("SUM") is
// 0310. A name the lookup does not know is an error naming it.
std::variant<Expectation, ExpectationError> ExpectationForProgram(const std::string& text,
                                                                  std::variant<Expectation, ExpectationError> parsed,
                                                                  const NameLookup& lookup);

// A start written as hexadecimal or a label, as ExpectationForProgram resolves one.
std::optional<std::uint16_t> AddressForProgram(const std::string& text, const NameLookup& lookup);

}  // namespace zolt::run
