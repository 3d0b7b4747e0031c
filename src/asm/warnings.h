// The assembler's warnings: what assembles but is rarely what the student meant, one row each
// with the name its option uses, as compilers name theirs (-Wno-absolute-form silences one,
// -Werror makes them all errors). A warning is a Diagnostic of Severity::Warning; the bytes are
// written as for a source without it.
//
//     zolt::WarningSettings settings;
//     if (auto bad = zolt::ApplyWarningOption("no-absolute-form", settings))
//         Refuse(*bad);                         // "unknown warning 'x'; the warnings are ..."
//     options.warnings = settings;              // AssembleOptions
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zolt {

enum class WarningKind : std::uint8_t {
    AbsoluteForm,  // STX $10: the board has no zero-page STX, so the 3-byte absolute form
    MissingHash,   // LDX 5: a decimal address where an immediate value was likely meant
    MissingOrg,    // bytes before any .org go to $0000
    RunsIntoData,  // an instruction that runs on into bytes written as data
    StackStore,    // a store into the stack page ($0100-$01FF) by absolute address
};
constexpr std::size_t kWarningKinds = 5;

struct WarningInfo {
    WarningKind kind;
    std::string_view name;     // as the option writes it: -Wno-absolute-form
    std::string_view meaning;  // one line for the manual and the help
};
std::span<const WarningInfo> AllWarnings();
const WarningInfo& InfoOf(WarningKind kind);

struct WarningSettings {
    // Silenced: missing-org is off unless asked for, since sources for a quick test of a few
    // instructions are often written without an address.
    std::bitset<kWarningKinds> off{1u << unsigned(WarningKind::MissingOrg)};
    bool asErrors = false;  // -Werror
    bool Enabled(WarningKind kind) const { return !off.test(std::size_t(kind)); }
};

// Applies one -W option's value: NAME or no-NAME (all for every warning), error or no-error.
// What is wrong with it, or std::nullopt.
std::optional<std::string> ApplyWarningOption(std::string_view value, WarningSettings& settings);

}  // namespace zolt
