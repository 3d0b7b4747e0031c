// The expression evaluator: one expression's tokens to a 32-bit value, reading names through
// SymbolReader so that it knows nothing of passes, scopes or files.
//
// The operators, from the loosest to the tightest binding (those on one line bind alike and
// group from the left), as in C:
//     <  >            low byte, high byte: only first in an expression or after '(', and they
//                     take everything after them (<T+1 is the low byte of T+1)
//     |
//     ^
//     &
//     <<  >>
//     +  -
//     *  /  %  .mod
//     -  ~  +         unary
//     ( )  numbers  'c'  names  @locals  *
// Values are 32-bit two's complement; each use checks its own range.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "scanner.h"

namespace zolt {

struct Evaluation {
    std::int64_t value = 0;
    bool known = true;               // false: a name has no value yet (only before every label is placed)
    bool failed = false;             // an error was reported
    const Token* missing = nullptr;  // when not known: the first name without a value
};

// The value of a name as the assembler knows it at this point.
struct NameValue {
    enum class State { Known, NotYet, Failed } state = State::Known;  // Failed: the reader reported an error
    std::int64_t value = 0;
};

class SymbolReader {
public:
    virtual ~SymbolReader() = default;
    virtual NameValue Read(const Token& name) = 0;
};

class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void Error(const Token& at, int length, std::string message) = 0;
    // A second thought on the error reported last (how to mend it), at a place of its own.
    virtual void Note(const Token& /*at*/, int /*length*/, std::string /*message*/) {}
};

// Evaluates the whole of tokens as one expression (an empty span is an error reported at `end`,
// the token after it). `here` is the value of '*'.
Evaluation Evaluate(std::span<const Token> tokens, const Token& end, std::int64_t here, SymbolReader& names,
                    ErrorSink& errors);

// "$1F", "$0300", "-5": a value as messages show it.
std::string Shown(std::int64_t value);

// The bytes a span of tokens covers on its line, for an error that points at all of them.
int SpanLength(std::span<const Token> tokens);

}  // namespace zolt
