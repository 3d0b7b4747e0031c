/*
 * Holds the one table of warnings, in WarningKind order so that a kind's number indexes its row.
 * Parses -W option values against that table into WarningSettings' off bits and error flag.
 */
#include "warnings.h"

namespace zolt {
namespace {

constexpr WarningInfo kWarnings[] = {
    {WarningKind::AbsoluteForm, "absolute-form",
     "an instruction takes the 3-byte absolute form for a zero-page address, as the board lacks its "
     "zero-page form (STX $10)"},
    {WarningKind::MissingHash, "missing-hash",
     "a decimal number is used as a zero-page address where the instruction has an immediate form "
     "(LDX 5, likely LDX #5)"},
    {WarningKind::MissingOrg, "missing-org", "bytes come before any .org, so they go to $0000 (off unless asked for)"},
    {WarningKind::RunsIntoData, "runs-into-data",
     "an instruction that does not jump or return is followed directly by bytes written as data"},
    {WarningKind::StackStore, "stack-store",
     "an instruction writes into the stack page ($0100-$01FF) by absolute address"},
};
// Ties the table's length to kWarningKinds; the row order is not checked, though InfoOf depends on
// it.
static_assert(std::size(kWarnings) == kWarningKinds);

std::string Names()
{
    std::string list;
    for (const WarningInfo& w : kWarnings)
        list += (list.empty() ? "" : ", ") + std::string(w.name);
    return list;
}

}  // namespace

std::span<const WarningInfo> AllWarnings() { return kWarnings; }

const WarningInfo& InfoOf(WarningKind kind) { return kWarnings[std::size_t(kind)]; }

std::optional<std::string> ApplyWarningOption(std::string_view value, WarningSettings& settings)
{
    // Checked before the "no-" prefix is stripped, so no-error clears asErrors rather than naming
    // a warning.
    if (value == "error" || value == "no-error") {
        settings.asErrors = value == "error";
        return std::nullopt;
    }
    const bool off = value.starts_with("no-");
    const std::string_view name = off ? value.substr(3) : value;
    // "all" sets or clears every bit, missing-org's default included.
    if (name == "all") {
        if (off)
            settings.off.set();
        else
            settings.off.reset();
        return std::nullopt;
    }
    for (const WarningInfo& w : kWarnings)
        if (w.name == name) {
            settings.off.set(std::size_t(w.kind), off);
            return std::nullopt;
        }
    // The message quotes the name after any "no-", so "no-foo" reports 'foo'.
    return "unknown warning '" + std::string(name) + "'; the warnings are " + Names() +
           " (with no- before a name to silence it), all, and error";
}

}  // namespace zolt
