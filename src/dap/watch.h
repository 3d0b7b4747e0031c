// Conditions, log messages, watches and hovers: the assembler's own expression language
// (expression.h: numbers $1F %0101 42 'c', + - * / % & | ^ ~ << >>, < and > for the low and high
// byte, parentheses, * for PC), read against the stopped board, with three additions:
//
//     A X Y S PC              the registers; N V B D I Z C the flags (0 or 1), in either case
//     LOOP, TOTAL, PORT_A     the program's labels and constants
//     [expr]                  the memory byte at the address expr
//     e1 = e2  (or ==), e1 != e2 (or <>), e1 < e2, <=, >, >=
//                             one comparison, 1 when it holds and 0 when not
//
// A register or flag name comes before a label of the same name. A log message is text with
// expressions in braces, each shown as the assembler shows a value: "X is {X}, total {[TOTAL]}"
// gives "X is $03, total $1C".
//
//     const zolt::dap::WatchResult r = zolt::dap::EvaluateWatch("[TOTAL] = 28", machine, map);
//     if (!r.error.empty()) ... r.error ...  else if (r.value) ... the condition holds ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine_state.h"
#include "source_map.h"

namespace zolt::dap {

struct WatchResult {
    std::int64_t value = 0;
    std::string error;  // set: the text is no expression of this language, or names nothing
};

WatchResult EvaluateWatch(std::string_view text, const MachineState& m, const SourceMap& map);

// A log message with each {expression} replaced by its value ({{ and }} give a brace); an
// expression that fails shows its error in its place.
std::string FormatLogMessage(std::string_view text, const MachineState& m, const SourceMap& map);

}  // namespace zolt::dap
