/*
 * Runs a Debug Adapter Protocol session over the emulated board. Session::Receive parses each
 * message and passes it to State::Dispatch, which routes each request to a handler; handlers
 * answer through Respond or Fail and send events through Event, and Write numbers every outgoing
 * message. Launch and restart load the program the way zolt-run does and set up the machine, while
 * run and step requests only set a Motion. The host then calls Advance with a step budget, which
 * steps forward, backward or in batches until a breakpoint, an exception filter, a pause or the
 * end of the step calls Stopped. Requests before initialize are refused, and the run begins only
 * once both launch and configurationDone have arrived.
 */
#include "session.h"

#include <algorithm>
#include <bitset>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "assembler.h"
#include "board.h"
#include "expression.h"
#include "file_error.h"
#include "hex_text.h"
#include "history.h"
#include "instruction_set.h"
#include "machine_state.h"
#include "options.h"
#include "program_load.h"
#include "program_run.h"
#include "runner.h"
#include "trace.h"
#include "watch.h"
#include "watched_run.h"
#include "wire.h"

namespace zolt::dap {
namespace {

using Json = nlohmann::json;

// The board has a single thread of execution, so every stopped event and the threads answer use
// this one id.
constexpr int kThreadId = 1;
// History sizes are counted in steps: launch takes 'history' up to kMaxHistory, and this default
// when 'history' is absent.
constexpr std::size_t kDefaultHistory = 1'000'000;
constexpr std::size_t kMaxHistory = 100'000'000;

// The scopes' variable references; frames have none of their own (there is one board).
enum Scope : int { kRegisters = 1, kPort = 2, kStack = 3, kSymbols = 4, kBoard = 5 };

// An error that ends a request with the protocol's error response.
struct RequestError {
    std::string message;
};

// Instruction and memory references are written as 0x and four hex digits; ResolveReference reads
// this form back through HexArgument.
std::string AddressReference(std::uint16_t address) { return "0x" + Hex(address, 4); }

// The $ form used for the register, memory and symbol values shown to the client.
std::string HexValue(std::int64_t value, int digits) { return "$" + Hex(std::uint64_t(value), digits); }

// A launch argument given as a number or as hexadecimal text ("0200", "$0200", "0x0200").
std::optional<unsigned> HexArgument(const Json& value, std::size_t digits)
{
    // A JSON number is accepted only if it fits in `digits` hex digits: below 0x10000 for four,
    // below 0x100 for two. A negative or fractional number is not unsigned, so it falls to the
    // string test and is refused.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() < (1ull << (4 * digits)) ? std::optional<unsigned>(value.get<unsigned>())
                                                                   : std::nullopt;
    if (!value.is_string())
        return std::nullopt;
    std::string text = value.get<std::string>();
    // Only a 0x or 0X prefix is removed here; the rest of the text, with any other prefix, is left
    // to ParseHex and its digit limit.
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
        text = text.substr(2);
    return ParseHex(text, digits);
}

// Standard base64 with padding: each group of three input bytes becomes four characters, and a
// short last group is padded with '=' (two bytes give one '=', one byte gives two). For example,
// the bytes 4D 61 6E give TWFu.
std::string Base64(const std::uint8_t* data, std::size_t size)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        // Up to three bytes are packed into 24 bits, with missing ones as zero, and then cut into
        // four 6-bit indices from the top.
        const unsigned n = unsigned(data[i]) << 16 | (i + 1 < size ? unsigned(data[i + 1]) << 8 : 0) |
                           (i + 2 < size ? data[i + 2] : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < size ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < size ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Decodes by feeding six bits per character into an accumulator and taking out a byte whenever
// eight or more bits are pending. Padding and line breaks are skipped, and any other foreign
// character refuses the whole text. Leftover bits short of a byte at the end are dropped, and the
// length is not checked against groups of four.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text)
{
    std::vector<std::uint8_t> out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=' || c == '\n' || c == '\r')
            continue;
        else
            return std::nullopt;
        bits = bits << 6 | unsigned(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // `bits` keeps growing to the left, but only the eight bits just above the `count`
            // still pending are taken; the byte cast cuts off the higher ones.
            out.push_back(std::uint8_t(bits >> count));
        }
    }
    return out;
}

// How a hit count is written: "5" or ">=5" (from the 5th hit on), "=5" (the 5th only), ">5",
// "%5" (every 5th).
struct HitCondition {
    enum class Kind { Always, AtLeast, Exactly, Above, Every } kind = Kind::Always;
    std::uint64_t count = 0;
};

// Spaces are removed first, so '>= 5' reads as '>=5'; an empty text means no hit condition at all
// (Always).
std::optional<HitCondition> ParseHitCondition(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (text.empty())
        return HitCondition{};
    // A bare number means AtLeast, the same as '>='.
    HitCondition hit{HitCondition::Kind::AtLeast, 0};
    // Prefixes are tried in this order and the first match wins, so '>=' is seen before '>' and
    // '==' before '='. Both '==5' and '=5' mean Exactly 5.
    for (const auto& [prefix, kind] : {std::pair{">=", HitCondition::Kind::AtLeast},
                                       {"==", HitCondition::Kind::Exactly},
                                       {"=", HitCondition::Kind::Exactly},
                                       {">", HitCondition::Kind::Above},
                                       {"%", HitCondition::Kind::Every}}) {
        if (text.rfind(prefix, 0) == 0) {
            hit.kind = kind;
            text = text.substr(std::string_view(prefix).size());
            break;
        }
    }
    // The count must be 1 to 18 decimal digits, which keeps std::stoull within 64 bits; anything
    // else, such as '>=x' or '<5', is refused.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    hit.count = std::stoull(text);
    // '%0' is refused, since Every takes the hit count modulo the count.
    if (hit.kind == HitCondition::Kind::Every && hit.count == 0)
        return std::nullopt;
    return hit;
}

// `hits` includes the current hit, because Fires increments it before asking. With '%3' the 3rd,
// 6th and 9th hits fire; with '>3' the 4th and every one after it.
bool HitFires(const HitCondition& hit, std::uint64_t hits)
{
    switch (hit.kind) {
    case HitCondition::Kind::Always: return true;
    case HitCondition::Kind::AtLeast: return hits >= hit.count;
    case HitCondition::Kind::Exactly: return hits == hit.count;
    case HitCondition::Kind::Above: return hits > hit.count;
    case HitCondition::Kind::Every: return hits % hit.count == 0;
    }
    return true;
}

enum class BreakpointKind { Line, Function, Instruction, Data };

// One breakpoint of any kind, as the client set it and as it was resolved against the loaded
// program.
struct Breakpoint {
    // Unique across all kinds and never reused within the session; FromRequest takes it from
    // nextBreakpointId.
    int id = 0;
    BreakpointKind kind = BreakpointKind::Line;
    std::string condition, logMessage;
    HitCondition hit;
    // Incremented in Fires only after the condition held. A set request builds new breakpoints, so
    // their counts start again at zero.
    std::uint64_t hits = 0;
    // Only verified breakpoints can stop a run: BreakpointAtPC and RebuildAddresses skip the
    // others, and SetDataBreakpoints keeps no unverified data breakpoint.
    bool verified = false;
    std::string message;  // why it is not verified
    // Where it is: an address (line, function, instruction) or a range written or read (data).
    std::uint16_t address = 0, last = 0;
    // Set from the data access type: 'write' gives write only, 'read' gives read only, and any
    // other type gives both.
    bool onRead = false, onWrite = true;
    bool belowS = false;  // data: any write into the stack page below S
    // A line breakpoint as the client asked for it, and the line it was moved to.
    std::string path;
    // `line` is what the client is told: the requested line until ResolveLine moves it to the line
    // where an instruction was found.
    int requestedLine = 0, line = 0;
    std::string name;  // a function breakpoint's label
};

// What the client asked for in launch (and restart): the program and its start.
struct LaunchArguments {
    std::string program;
    bool stopOnEntry = false;
    run::RunSetup setup;  // the start, A/X/Y and the flags or the power-on seed, as zolt-run takes them
    // Set when the seed was drawn at random, so that Load can print the seed for repeating the
    // run.
    bool powerOnRandom = false;
    // Compared with the steps counted since the launch, not since the last stop.
    std::uint64_t maxSteps = 0;  // 0: none
    std::size_t history = kDefaultHistory;
};

// None means the board is stopped. Any other value keeps Advance stepping and makes requests that
// need a stopped board refuse.
enum class Motion { None, Continue, StepIn, Next, StepOut, ReverseContinue, StepBack };

// The JSR that pushed a return address, kept per stack slot (its low byte's): a slot whose two
// bytes still hold the pushed address is a frame.
struct PushedReturn {
    // Cleared only by SetUpMachine. PushedAt tells a stale entry apart by comparing the stack
    // bytes with `value`.
    bool valid = false;
    std::uint16_t value = 0;     // the address JSR pushed (its own last byte)
    std::uint16_t callSite = 0;  // the JSR's address
};

}  // namespace

// All of the session's state and its request handlers; Session holds it behind a pointer and
// forwards Receive, Advance and its queries to it.
struct Session::State {
    explicit State(Send s) : send(std::move(s)) {}

    // Called with each outgoing message; a false return marks the output as failed and ends the
    // session.
    Send send;
    // The next sequence number; every response and event takes one in Write.
    int seq = 1;
    // Set on disconnect or on a failed send; Advance then stops and Session::Ended reports it.
    bool ended = false;
    bool outputFailed = false;
    bool initialized = false;
    bool configured = false;  // configurationDone came
    bool launched = false;
    // Set by BeginRun; configurationDone starts the run only while this is false. Restart does not
    // clear it and starts the run itself.
    bool started = false;  // the first run or entry stop has been given
    // Set once the exited and terminated events have gone out, so they are sent once per run; Load
    // clears it for the next run.
    bool terminated = false;

    LaunchArguments launch;
    LoadedProgram program;
    std::unique_ptr<MachineState> machine = std::make_unique<MachineState>();
    // Created by SetUpMachine with room for launch.history steps; it is null until the first
    // launch, which HistoryBytes allows for.
    std::unique_ptr<History> history;
    // Bytes that the program image wrote, or that a step or a client edit wrote since setup; the
    // unwrittenRead filter tests reads against it.
    std::bitset<kMemorySize> everWritten;
    // Indexed by the low byte of the stack slot that holds the low byte of a return address.
    std::array<PushedReturn, 256> pushed{};

    std::uint64_t steps = 0;               // since the launch: the board time
    std::uint64_t stepsSinceLastStop = 0;  // the steps the last run or step request took
    // The step at which the stack first went round its page; only this first wrap can stop the
    // run.
    std::optional<std::uint64_t> stackWrappedAt;

    // Breakpoints, by kind; `at` marks every address with an instruction breakpoint of any kind.
    std::map<std::string, std::vector<Breakpoint>> lineBreakpoints;  // by the client's path
    std::vector<Breakpoint> functionBreakpoints, instructionBreakpoints, dataBreakpoints;
    std::bitset<kMemorySize> at, watchedWrite, watchedRead;
    bool watchBelowS = false;
    // Ids for every kind of breakpoint come from this one counter, so they never clash.
    int nextBreakpointId = 1;

    // The exception filters.
    bool stopOnBreak = true, stopOnUnimplemented = true;
    // setExceptionBreakpoints replaces all five of these; until then they match the defaults
    // announced in Initialize.
    bool stopOnStackWrap = false, stopOnUnwrittenRead = false, stopOnDataExecuted = false;

    // The run or step in progress.
    Motion motion = Motion::None;
    // False for 'instruction' granularity: each step then stops after one instruction instead of
    // at the start of a line.
    bool lineGranularity = true;
    // S when the motion began; StepOut and Next compare against it to tell when the subroutine
    // level is back.
    std::uint16_t motionS = 0;
    std::uint16_t motionReturn = 0;  // next over a JSR: where it comes back
    // Set while a next is running through a subroutine that its first step entered with JSR.
    bool overCall = false;
    // Counts the steps of the current motion, forward or back. Zero marks the first step, which
    // skips the checks at the starting PC.
    std::uint64_t motionSteps = 0;
    // Set by a pause during a motion; it is honoured at the next step after the first.
    bool pauseRequested = false;

    // --- sending ---------------------------------------------------------------------------
    void Write(Json message)
    {
        // After a failed send nothing more is sent, and the sequence number stops advancing.
        if (outputFailed)
            return;
        // Responses and events are numbered here, so they share one increasing sequence.
        message["seq"] = seq++;
        if (!send(message)) {
            outputFailed = true;
            ended = true;
        }
    }
    void Event(const std::string& name, Json body = nullptr)
    {
        Json event = {{"type", "event"}, {"event", name}};
        // A null body leaves the key out instead of sending null; Respond does the same.
        if (!body.is_null())
            event["body"] = std::move(body);
        Write(std::move(event));
    }
    void Respond(const Json& request, Json body = nullptr)
    {
        // The reply repeats the request's seq and command; a request without them gets 0 and an
        // empty command.
        Json response = {{"type", "response"},
                         {"request_seq", request.value("seq", 0)},
                         {"success", true},
                         {"command", request.value("command", "")}};
        if (!body.is_null())
            response["body"] = std::move(body);
        Write(std::move(response));
    }
    void Fail(const Json& request, const std::string& message, int id = 1)
    {
        // Unlike Respond, this reads the request defensively. Dispatch also fails messages that
        // are not objects or that lack a string command, and these checks keep such messages from
        // throwing here.
        const std::string command = request.is_object() && request.contains("command") && request["command"].is_string()
                                        ? request["command"].get<std::string>()
                                        : "";
        const int requestSeq = request.is_object() && request.contains("seq") && request["seq"].is_number_integer()
                                   ? request["seq"].get<int>()
                                   : 0;
        // The message is given twice: as the response's message and as the error body's format
        // with showUser, so the client shows it to the user.
        Write({{"type", "response"},
               {"request_seq", requestSeq},
               {"success", false},
               {"command", command},
               {"message", message},
               {"body", {{"error", {{"id", id}, {"format", message}, {"showUser", true}}}}}});
    }
    void Console(const std::string& text, const std::string& category = "console")
    {
        // A newline is added to each text, so each call gives one output line.
        Event("output", {{"category", category}, {"output", text + "\n"}});
    }

    // --- where things are -------------------------------------------------------------------
    static Json SourceOf(std::string_view file)
    {
        // When the path cannot be made absolute, the text as given is sent instead.
        const std::string path(file);
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return {{"name", std::filesystem::path(path).filename().string()}, {"path", error ? path : absolute.string()}};
    }
    // "SHOW+3, chaser.s:14" for an address the program wrote, "" for any other.
    std::string Place(std::uint16_t address) const
    {
        // Empty for an address the source map does not cover.
        const auto at = program.map.At(address);
        if (!at)
            return {};
        const std::string line = std::filesystem::path(at->file).filename().string() + ":" + std::to_string(at->line);
        // Without a label, only the file and line are given, such as 'chaser.s:14'.
        return at->label.empty() ? line : at->Where() + ", " + line;
    }
    // "SHOW+3 chaser.s:14" or the address alone.
    std::string Where(std::uint16_t address) const
    {
        const std::string where = Place(address);
        return where.empty() ? Hex(address, 4) : Hex(address, 4) + " " + where;
    }
    // The label an address the program wrote lies under: "SHOW" on it, "SHOW+3" past it; or "".
    std::string LabelOf(std::uint16_t address) const
    {
        const auto at = program.map.At(address);
        if (!at || at->label.empty())
            return {};
        // At the label's own address this gives just the label; at a later address it gives the
        // label-plus-offset form from Where.
        return at->offset == 0 ? std::string(at->label) : at->Where();
    }
    void PlaceFrame(Json& frame, std::uint16_t address) const
    {
        // A frame at an address the source map does not know gets no source, and line and column
        // 0.
        frame["instructionPointerReference"] = AddressReference(address);
        if (const auto at = program.map.At(address)) {
            frame["source"] = SourceOf(at->file);
            frame["line"] = at->line;
            frame["column"] = 1;
        } else {
            frame["line"] = 0;
            frame["column"] = 0;
        }
    }

    // --- the board --------------------------------------------------------------------------
    void SetUpMachine()
    {
        // As zolt-run starts the same program with the same arguments.
        const std::uint16_t start = run::StartOf(program, launch.setup);
        run::SetUpMachine(*machine, program, launch.setup, start);
        if (const std::string notice = run::StartNotice(program, *machine, start); !notice.empty())
            Console(notice);
        // Everything a run builds up is reset, so a restart starts like a launch. The written
        // bytes go back to those the program image wrote, the JSR records and step counts go back
        // to zero, and the history becomes empty with launch.history steps of room.
        everWritten = program.written;
        pushed = {};
        steps = stepsSinceLastStop = 0;
        stackWrappedAt.reset();
        history = std::make_unique<History>(launch.history);
        motion = Motion::None;
        pauseRequested = false;
    }

    void Stopped(const std::string& reason, const std::string& description = {}, const std::string& text = {},
                 const std::vector<int>& hitIds = {})
    {
        // Ends any motion: the board stays stopped until the next run or step request.
        motion = Motion::None;
        pauseRequested = false;
        Json body = {{"reason", reason}, {"threadId", kThreadId}, {"allThreadsStopped", true}};
        if (!description.empty())
            body["description"] = description;
        if (!text.empty())
            body["text"] = text;
        if (!hitIds.empty())
            body["hitBreakpointIds"] = hitIds;
        // The finished motion's steps become the Board scope's 'steps since the last stop'.
        stepsSinceLastStop = motionSteps;
        motionSteps = 0;
        Event("stopped", std::move(body));
    }

    void EndRun(int exitCode)
    {
        motion = Motion::None;
        // The events go out once per run, so a terminate after the board has already ended sends
        // nothing more.
        if (terminated)
            return;
        terminated = true;
        Event("exited", {{"exitCode", exitCode}});
        Event("terminated");
    }

    // Checks a breakpoint's condition and hit count; a log point writes its message instead of
    // stopping. True: stop.
    bool Fires(Breakpoint& bp)
    {
        // The condition is tested first and the hit count grows only when it holds. So '%3' counts
        // the times the condition was true, not the times the address was reached.
        if (!bp.condition.empty()) {
            const WatchResult r = EvaluateWatch(bp.condition, *machine, program.map);
            if (!r.error.empty()) {
                Console("breakpoint condition '" + bp.condition + "': " + r.error + "; stopped there", "stderr");
                // A condition that fails to evaluate stops the run instead of being passed over,
                // with the error written to stderr.
                return true;
            }
            // Any nonzero value counts as true.
            if (r.value == 0)
                return false;
        }
        ++bp.hits;
        if (!HitFires(bp.hit, bp.hits))
            return false;
        // A log point still counts hits and honours its hit condition: with '%2' it logs every
        // second time.
        if (!bp.logMessage.empty()) {
            Console(FormatLogMessage(bp.logMessage, *machine, program.map));
            return false;
        }
        return true;
    }

    // A breakpoint at PC that stops the run, with its reason.
    bool BreakpointAtPC()
    {
        const std::uint16_t pc = machine->PC;
        // The `at` bitmap rejects most addresses without walking the lists.
        if (!at[pc])
            return false;
        std::vector<int> ids;
        std::string reason;
        // Every matching breakpoint is checked, not just the first, so one stop can report several
        // ids and each of them counts the hit. The reason is taken from the first list that fires,
        // in the order line, function, instruction.
        const auto check = [&](std::vector<Breakpoint>& list, const char* why) {
            for (Breakpoint& bp : list)
                if (bp.verified && bp.address == pc && Fires(bp)) {
                    ids.push_back(bp.id);
                    if (reason.empty())
                        reason = why;
                }
        };
        for (auto& [path, list] : lineBreakpoints)
            check(list, "breakpoint");
        check(functionBreakpoints, "function breakpoint");
        check(instructionBreakpoints, "instruction breakpoint");
        if (ids.empty())
            return false;
        Stopped(reason, {}, {}, ids);
        return true;
    }

    bool DataBreakpointHit(const MemoryAccess& access, std::uint16_t sBefore)
    {
        std::vector<int> ids;
        std::string what;
        for (Breakpoint& bp : dataBreakpoints) {
            bool touched = false;
            // For 'below S' only writes count, and only to an address from the start of the stack
            // page up to, but not including, S before the step. A push writes at S itself and so
            // does not trigger it.
            if (bp.belowS) {
                for (int i = 0; i < access.writes; ++i) {
                    const std::uint16_t a = access.written[std::size_t(i)];
                    touched = touched || (a >= kStackPageFirst && a < sBefore);
                }
            } else {
                // Other data breakpoints test the step's writes, its reads or both, as onWrite and
                // onRead allow, against the inclusive range from address to last.
                const auto inRange = [&](std::uint16_t a) { return a >= bp.address && a <= bp.last; };
                for (int i = 0; bp.onWrite && i < access.writes; ++i)
                    touched = touched || inRange(access.written[std::size_t(i)]);
                for (int i = 0; bp.onRead && i < access.reads; ++i)
                    touched = touched || inRange(access.read[std::size_t(i)]);
            }
            // Fires is called only for breakpoints the step touched, so their hit counts count the
            // steps that touched them.
            if (touched && Fires(bp)) {
                ids.push_back(bp.id);
                if (what.empty())
                    what = bp.name;
            }
        }
        if (ids.empty())
            return false;
        Stopped("data breakpoint", what, {}, ids);
        return true;
    }

    // A stack slot holds the low byte of a return address that a JSR pushed and is still there.
    bool PushedAt(std::uint16_t slot) const
    {
        // A record counts only while both bytes still equal the address JSR pushed. A later push
        // or write over the slot stops it being a frame without clearing the record.
        const PushedReturn& p = pushed[slot & 0xFF];
        // The high byte sits in the next slot up, wrapping inside the stack page. The top slot is
        // excluded because its high byte would wrap to the start of the page.
        const std::uint16_t next = std::uint16_t(kStackPageFirst + std::uint8_t(slot + 1));
        return p.valid && slot != kStackTop && (machine->Memory[slot] | machine->Memory[next] << 8) == p.value;
    }

    // The step numbered `number` of the instruction at pc, as the trace writer takes it.
    run::StepRecord StepAt(std::uint16_t pc, std::uint8_t portBefore, std::uint64_t number) const
    {
        run::StepRecord record;
        record.number = number;
        record.address = pc;
        const Instruction* instruction = FindInstruction(machine->Memory[pc]);
        // An opcode not in the instruction set is taken as one byte long. Operand bytes are read
        // with 16-bit wrap, so an instruction at FFFF takes its operands from 0000 on.
        record.length = instruction ? instruction->length : 1;
        for (int i = 0; i < record.length; ++i)
            record.bytes[std::size_t(i)] = machine->Memory[std::uint16_t(pc + i)];
        record.portBefore = portBefore;
        return record;
    }
    // A change of port A on the console, as zolt-run's --ports shows it.
    void PortLine(const run::StepRecord& record)
    {
        cli::TextString line;
        // The line is built into a string by a trace writer in ports mode and sent as program
        // output.
        run::TraceWriter trace(line, run::TraceMode::Ports, &program.map);
        trace.AfterStep(record, *machine);
        Event("output", {{"category", "stdout"}, {"output", line.text}});
    }

    // One forward step of the motion in progress; true when the motion stopped (or ended).
    bool StepForward()
    {
        MachineState& mm = *machine;
        // The first step of a motion skips the checks at the current PC, so a continue or step
        // from a breakpoint leaves it instead of stopping there again. A pause or breakpoint met
        // later is seen before its instruction runs.
        const bool first = motionSteps == 0;
        if (!first) {
            if (pauseRequested) {
                Stopped("pause");
                return true;
            }
            if (BreakpointAtPC())
                return true;
            if (stopOnDataExecuted) {
                const auto at = program.map.At(mm.PC);
                // Only addresses that the source map marks as data trip this filter; memory the
                // map does not know never does.
                if (at && at->data) {
                    Stopped("exception", "Data executed",
                            "The program went on at " + Hex(mm.PC, 4) + ", which is data: " + Place(mm.PC));
                    return true;
                }
            }
        }
        const std::uint16_t pc = mm.PC, sBefore = mm.S;
        const std::uint8_t opcode = mm.Memory[pc];
        const std::uint8_t portBefore = mm.Memory[PORT_A];
        // The accesses are worked out before the step, from the state the instruction will run in,
        // so the data breakpoints and the unwritten-read filter see what this instruction touches.
        const MemoryAccess access = AccessesOf(mm);
        run::StepRecord record = StepAt(pc, portBefore, steps + 1);
        // The state is saved before the board steps, so StepBackward's Undo returns to the moment
        // just before this instruction.
        history->Record(mm);
        const BoardStep board = StepBoard(mm);
        record.outcome = board.outcome;
        ++steps;
        ++motionSteps;
        // Written bytes are marked before the unwritten-read check below, so a byte that the same
        // instruction also writes is not reported.
        for (int i = 0; i < access.writes; ++i)
            everWritten.set(access.written[std::size_t(i)]);

        // After an executed JSR (opcode 20), the low byte of the return address sits in the slot
        // just above S. The record holds the value JSR pushed, which is its own address plus 2
        // (its last byte), and the JSR's address. A JSR at 0300 pushes 0302, and its RTS returns
        // to 0303.
        if (record.outcome == StepOutcome::Executed && opcode == 0x20) {
            const std::uint16_t slot = std::uint16_t(kStackPageFirst + std::uint8_t(mm.S + 1));
            pushed[slot & 0xFF] = {true, std::uint16_t(pc + 2), pc};
        }
        if (mm.Memory[PORT_A] != portBefore)
            PortLine(record);
        if (record.outcome != StepOutcome::Executed) {
            const std::string text = StopMessage(board);
            const std::string where = Place(pc);
            const bool isBreak = record.outcome == StepOutcome::Break;
            if (isBreak ? stopOnBreak : stopOnUnimplemented) {
                Stopped("exception", text, where.empty() ? text : text + " (" + where + ")");
            } else {
                Console(text + (where.empty() ? "" : " (" + where + ")"));
                EndRun(isBreak ? cli::kExitOk : cli::kExitUnimplemented);  // zolt-run's statuses
            }
            return true;
        }
        // The stack went round its page: a push from $0100 or a pull from $01FF.
        const bool wrapped = (access.writes > 0 && access.written[0] >= kStackPageFirst &&
                              access.written[0] <= kStackTop && (opcode == 0x48 || opcode == 0x20) && mm.S > sBefore) ||
                             ((opcode == 0x68 || opcode == 0x60) && mm.S < sBefore);
        // Only the first wrap since setup is noted and can stop the run; later wraps pass
        // silently.
        if (wrapped && !stackWrappedAt) {
            stackWrappedAt = steps;
            if (stopOnStackWrap) {
                Stopped("exception", "Stack wrapped",
                        "The stack went round its page at step " + std::to_string(steps) + " (" + Where(pc) + ")");
                return true;
            }
        }
        if (stopOnUnwrittenRead) {
            for (int i = 0; i < access.reads; ++i) {
                const std::uint16_t a = access.read[std::size_t(i)];
                // The first read of a never-written byte stops the run. Marking the byte then lets
                // a continue go past later reads of the same byte.
                if (!everWritten[a]) {
                    everWritten.set(a);  // said once
                    Stopped(
                        "exception", "Read of an unwritten byte",
                        "The instruction at " + Where(pc) + " read " + Hex(a, 4) + ", a byte the program never wrote");
                    return true;
                }
            }
        }
        if (DataBreakpointHit(access, sBefore))
            return true;
        // The test is for equality, so the stop comes when the step count since launch reaches
        // maxSteps, and again only if stepping back brings the count below it.
        if (launch.maxSteps && steps == launch.maxSteps) {
            run::RunResult result;
            result.steps = steps;
            Stopped("pause", run::StopText(result));
            return true;
        }
        return MotionDone(opcode, sBefore);
    }

    // Whether the step just taken ends a step request.
    bool MotionDone(std::uint8_t opcode, std::uint16_t sBefore)
    {
        MachineState& mm = *machine;
        switch (motion) {
        // A continue ends only through the stops that StepForward checks itself.
        case Motion::Continue: return false;
        case Motion::StepOut:
            // Step out stops after an RTS (60) that starts at or above the starting S and leaves S
            // above it, which is the return out of the subroutine the step began in. Returns from
            // calls made inside it leave S at or below motionS. With motionS at 01F9, an RTS
            // pulling from 01FA and 01FB leaves S at 01FB and stops.
            if (opcode == 0x60 && sBefore >= motionS && mm.S > motionS) {
                Stopped("step");
                return true;
            }
            return false;
        case Motion::Next:
            // A next whose first instruction is a JSR runs until the board is back at the
            // instruction after it (motionReturn) with S as it was. A recursive call that reaches
            // the same address deeper in the stack therefore does not end it.
            if (motionSteps == 1 && opcode == 0x20) {
                overCall = true;
                motionReturn = std::uint16_t(motionReturn);
            }
            if (overCall && !(mm.PC == motionReturn && mm.S == motionS))
                return false;
            // Once back from the call, a next behaves like a step in and may run on to the start
            // of a line.
            overCall = false;
            [[fallthrough]];
        case Motion::StepIn:
            // By line, code the source map does not know is stepped through.
            if (lineGranularity && !AtLineStart(mm.PC))
                return false;
            Stopped("step");
            return true;
        default: return false;
        }
    }

    // By line, code the source map does not know is stepped through: a step stops on the first
    // instruction of a line. Every address is one for an image.
    bool AtLineStart(std::uint16_t pc) const
    {
        if (program.map.empty())
            return true;
        const auto at = program.map.At(pc);
        // Only the first address of a line's code counts, and only if it is not data; addresses
        // the map does not cover never count.
        return at && at->lineAddress == pc && !at->data;
    }

    bool StepBackward()
    {
        MachineState& mm = *machine;
        // As going forward, a pause is honoured only after the first step back.
        if (motionSteps > 0 && pauseRequested) {
            Stopped("pause");
            return true;
        }
        // What the step to be undone wrote, for a data breakpoint met going back.
        MachineState& before = mm;
        // Undo puts the machine back to before the last recorded step. When no steps are left, the
        // motion stops at the start of the history.
        if (!history->Undo(before)) {
            Stopped("step", "The start of the history");
            return true;
        }
        // The board's step count goes back with the machine but never below zero.
        if (steps > 0)
            --steps;
        ++motionSteps;
        if (motion == Motion::StepBack) {
            if (lineGranularity && !AtLineStart(mm.PC))
                return false;
            Stopped("step");
            return true;
        }
        // A reverse continue checks breakpoints at the PC it came back to. It checks data
        // breakpoints against what the undone instruction, now at PC again, reads or writes, with
        // S as it is now, the state before that instruction.
        if (at[mm.PC] && BreakpointAtPC())
            return true;
        if (!dataBreakpoints.empty() && DataBreakpointHit(AccessesOf(mm), mm.S))
            return true;
        return false;
    }

    void StartMotion(Motion m, const Json& arguments)
    {
        motion = m;
        motionSteps = 0;
        motionS = machine->S;
        overCall = false;
        // The return point for a next over a three-byte JSR at the starting PC; it is used only
        // when the first step is a JSR.
        motionReturn = std::uint16_t(machine->PC + 3);
        pauseRequested = false;
        // Any granularity other than 'instruction' steps by line, and an absent granularity counts
        // as line.
        lineGranularity = arguments.value("granularity", "line") != "instruction";
    }

    // A continue with nothing to watch but the breakpoints' addresses can take most steps on a
    // short path (QuietSteps).
    bool QuietContinue() const
    {
        return motion == Motion::Continue && dataBreakpoints.empty() && !stopOnStackWrap && !stopOnUnwrittenRead &&
               !stopOnDataExecuted && launch.maxSteps == 0;
    }

    // Steps of a quiet continue, up to limit, through the core's watched batched loop: the board,
    // the bytes written and the changes of port A (on the console), nothing else (the history asks
    // only to be told how many). It stops before a step that needs the whole of StepForward: one
    // on a breakpoint's address, a JSR (whose return address is noted), a stop path. Gives the
    // steps taken.
    std::uint64_t QuietSteps(std::uint64_t limit)
    {
        // Opcodes that need the whole path: BRK, JSR and every byte the instruction set lacks
        // (left true). Those bytes end or stop the run in StepForward.
        static constexpr std::array<bool, 256> kWhole = [] {
            std::array<bool, 256> whole{};
            whole.fill(true);
            for (const Instruction& in : kInstructionSet)
                whole[in.opcode] = in.opcode == 0x00 || in.opcode == 0x20;  // BRK, JSR
            return whole;
        }();
        MachineState& mm = *machine;
        // The batch is cut to the room the history reports, so the history is never told of more
        // quiet steps than it can hold.
        limit = std::min(limit, history->Room(mm));
        WrittenBytes written{everWritten, PORT_A};
        std::uint64_t n = 0;
        // Each batch can end early at a whole-path opcode, at an `at` address or on a write to the
        // port. The loop starts another batch unless the next instruction needs StepForward.
        while (n < limit && !kWhole[mm.Memory[mm.PC]] && !at[mm.PC]) {
            const std::uint8_t portBefore = mm.Memory[PORT_A];
            const WatchedRun run = ExecuteInstructionsWatched(mm, limit - n, at, kWhole, written);
            n += run.run.steps;
            // A port line is shown only when the batch ended on a write that changed PORT_A; it is
            // numbered as the step that wrote it.
            if (run.wroteStopAddress && mm.Memory[PORT_A] != portBefore)
                PortLine(StepAt(run.lastAddress, portBefore, steps + n));
        }
        history->Ran(n);
        steps += n;
        motionSteps += n;
        return n;
    }

    void Advance(std::uint64_t budget)
    {
        const bool quiet = QuietContinue();
        // The budget bounds the steps of one call, so the host can read requests between calls.
        // The loop also stops when the motion ends or the session does.
        for (std::uint64_t i = 0; i < budget && motion != Motion::None && !ended; ++i) {
            // The batched path is taken only after the motion's first step has gone through
            // StepForward, and not while a pause is waiting, so StepForward is the one that sees
            // the pause.
            if (quiet && motionSteps > 0 && !pauseRequested) {
                i += QuietSteps(budget - i);
                // If the batch used the whole budget, the motion stays running for the next call.
                // Otherwise the instruction that stopped the batch takes a full step below.
                if (i == budget)
                    return;
            }
            const bool backward = motion == Motion::ReverseContinue || motion == Motion::StepBack;
            if (backward ? StepBackward() : StepForward())
                return;
        }
    }

    // --- breakpoints ------------------------------------------------------------------------
    void RebuildAddresses()
    {
        // Only verified line, function and instruction breakpoints mark `at`; data breakpoints are
        // checked after each step instead. Every change to those lists must call this, or the fast
        // checks in BreakpointAtPC and QuietSteps would miss addresses or keep stale ones.
        at.reset();
        for (auto& [path, list] : lineBreakpoints)
            for (const Breakpoint& bp : list)
                if (bp.verified)
                    at.set(bp.address);
        for (const auto* list : {&functionBreakpoints, &instructionBreakpoints})
            for (const Breakpoint& bp : *list)
                if (bp.verified)
                    at.set(bp.address);
    }

    Breakpoint FromRequest(const Json& request, BreakpointKind kind)
    {
        Breakpoint bp;
        // The id is taken even when the breakpoint turns out unverified, so every breakpoint in
        // the answer has its own id.
        bp.id = nextBreakpointId++;
        bp.kind = kind;
        bp.condition = request.value("condition", "");
        bp.logMessage = request.value("logMessage", "");
        const auto hit = ParseHitCondition(request.value("hitCondition", ""));
        if (!hit) {
            bp.message = "the hit count '" + request.value("hitCondition", "") +
                         "' is none of N, >=N, =N, >N or %N (N a decimal number)";
            return bp;
        }
        bp.hit = *hit;
        // A condition that names nothing is refused now rather than at every hit.
        if (!bp.condition.empty()) {
            // The condition is tried once on the current machine; its value does not matter here,
            // only whether it evaluates.
            const WatchResult r = EvaluateWatch(bp.condition, *machine, program.map);
            if (!r.error.empty()) {
                bp.message = "the condition '" + bp.condition + "': " + r.error;
                return bp;
            }
        }
        // Verified here means only that the condition and the hit count read well; the resolver
        // for the kind may still unverify it.
        bp.verified = true;
        return bp;
    }

    void ResolveLine(Breakpoint& bp)
    {
        if (!bp.message.empty() && !bp.verified && bp.line == -1)
            return;
        // The reported line starts as the requested one and changes only when an address is found.
        bp.line = bp.requestedLine;
        // Before launch nothing can be placed; ResolveAll tries again once the program is loaded.
        if (!launched) {
            bp.verified = false;
            bp.message = "the program is not loaded yet";
            return;
        }
        if (!program.map.HasFile(bp.path)) {
            bp.verified = false;
            bp.message = program.image ? "a memory image has no source lines; use an instruction breakpoint"
                                       : "this file is not part of the program " + launch.program;
            return;
        }
        // AddressOf gives the first line with an instruction at or after the requested one, and
        // `exact` tells whether it is the requested line itself.
        const auto line = program.map.AddressOf(bp.path, bp.requestedLine);
        if (!line) {
            bp.verified = false;
            bp.message = "no instruction on line " + std::to_string(bp.requestedLine) + " or after it";
            return;
        }
        bp.address = line->address;
        bp.line = line->line;
        bp.verified = true;
        bp.message = line->exact ? ""
                                 : "line " + std::to_string(bp.requestedLine) + " has no instruction: moved to line " +
                                       std::to_string(line->line);
    }

    void ResolveFunction(Breakpoint& bp)
    {
        if (!launched) {
            bp.verified = false;
            bp.message = "the program is not loaded yet";
            return;
        }
        // The name is evaluated as a watch expression, so anything that evaluates to a value from
        // 0 to FFFF is accepted as the address.
        const WatchResult r = EvaluateWatch(bp.name, *machine, program.map);
        if (!r.error.empty() || r.value < 0 || r.value > 0xFFFF) {
            bp.verified = false;
            bp.message = r.error.empty() ? "'" + bp.name + "' is not an address" : "'" + bp.name + "': " + r.error;
            return;
        }
        bp.address = std::uint16_t(r.value);
        bp.verified = true;
    }

    Json BreakpointJson(const Breakpoint& bp) const
    {
        Json json = {{"id", bp.id}, {"verified", bp.verified}};
        if (!bp.message.empty())
            json["message"] = bp.message;
        // The answer for a data breakpoint has only its id, verified and message.
        if (bp.kind == BreakpointKind::Data)
            return json;
        if (bp.verified)
            json["instructionReference"] = AddressReference(bp.address);
        // A line breakpoint always reports its line and the client's path, verified or not. The
        // other kinds get a source only when the map knows their address.
        if (bp.kind == BreakpointKind::Line) {
            json["line"] = bp.line;
            json["source"] = {{"path", bp.path}};
        } else if (bp.verified) {
            if (const auto at = program.map.At(bp.address)) {
                json["source"] = SourceOf(at->file);
                json["line"] = at->line;
            }
        }
        return json;
    }

    // Breakpoints set before the launch, placed now that the program is known.
    void ResolveAll(bool announce)
    {
        for (auto& [path, list] : lineBreakpoints)
            for (Breakpoint& bp : list)
                if (bp.message.rfind("the hit count", 0) != 0 && bp.message.rfind("the condition", 0) != 0) {
                    ResolveLine(bp);
                    // With `announce`, a changed event goes out for each breakpoint, so the client
                    // sees the new placement; launch and restart both announce.
                    if (announce)
                        Event("breakpoint", {{"reason", "changed"}, {"breakpoint", BreakpointJson(bp)}});
                }
        for (Breakpoint& bp : functionBreakpoints) {
            ResolveFunction(bp);
            if (announce)
                Event("breakpoint", {{"reason", "changed"}, {"breakpoint", BreakpointJson(bp)}});
        }
        RebuildAddresses();
    }

    // --- requests ---------------------------------------------------------------------------
    void Initialize(const Json& request, const Json&)
    {
        initialized = true;
        // These filter names are the ones SetExceptionBreakpoints accepts, and their defaults
        // match the State's initial values. A client that never sends setExceptionBreakpoints
        // therefore gets the same stops.
        const Json filters = Json::array({
            {{"filter", "break"},
             {"label", "Break instruction"},
             {"default", true},
             {"description", "Stop at a break instruction (opcode 00), where the board stops the run"}},
            {{"filter", "unimplemented"},
             {"label", "Unimplemented opcode"},
             {"default", true},
             {"description", "Stop at an opcode the board does not have, where the board stops the run"}},
            {{"filter", "stackWrap"},
             {"label", "Stack goes round its page"},
             {"default", false},
             {"description", "Stop when a push goes below $0100 or a pull above $01FF"}},
            {{"filter", "unwrittenRead"},
             {"label", "Read of a byte never written"},
             {"default", false},
             {"description", "Stop when an instruction reads a byte that neither the program nor a step wrote"}},
            {{"filter", "dataExecuted"},
             {"label", "Jump into data"},
             {"default", false},
             {"description", "Stop when the program goes on in bytes the source wrote as data"}},
        });
        Respond(request, {
                             {"supportsConfigurationDoneRequest", true},
                             {"supportsFunctionBreakpoints", true},
                             {"supportsConditionalBreakpoints", true},
                             {"supportsHitConditionalBreakpoints", true},
                             {"supportsLogPoints", true},
                             {"supportsEvaluateForHovers", true},
                             {"exceptionBreakpointFilters", filters},
                             {"supportsStepBack", true},
                             {"supportsSetVariable", true},
                             {"supportsGotoTargetsRequest", true},
                             {"supportsRestartRequest", true},
                             {"supportsTerminateRequest", true},
                             {"supportsReadMemoryRequest", true},
                             {"supportsWriteMemoryRequest", true},
                             {"supportsDisassembleRequest", true},
                             {"supportsSteppingGranularity", true},
                             {"supportsInstructionBreakpoints", true},
                             {"supportsDataBreakpoints", true},
                             {"supportTerminateDebuggee", true},
                         });
    }

    LaunchArguments ParseLaunch(const Json& args)
    {
        LaunchArguments l;
        if (!args.contains("program") || !args["program"].is_string() || args["program"].get<std::string>().empty())
            throw RequestError{"launch needs 'program': the path of an assembly source or a .ZLT memory image"};
        l.program = args["program"].get<std::string>();
        l.stopOnEntry = args.value("stopOnEntry", false);
        if (args.contains("start")) {
            const auto start = HexArgument(args["start"], 4);
            // A start given as hex text or as a number becomes an address now. Any other string is
            // taken as a label and left unset until Load can evaluate it with the program's
            // symbols.
            if (start) {
                l.setup.start = run::AddressRef::At(std::uint16_t(*start));
            } else if (args["start"].is_string()) {
                l.setup.start = std::nullopt;  // a label: resolved once the program is loaded
            } else {
                throw RequestError{"'start' needs an address, 0000 to FFFF in hexadecimal, or a label"};
            }
        }
        // 'a', 'x' and 'y' each take a byte and set the matching register in the setup.
        for (const auto& [name, reg] :
             {std::pair{"a", &l.setup.registers.A}, {"x", &l.setup.registers.X}, {"y", &l.setup.registers.Y}})
            if (args.contains(name)) {
                const auto value = HexArgument(args[name], 2);
                if (!value)
                    throw RequestError{std::string("'") + name + "' needs a byte, 00 to FF in hexadecimal"};
                *reg = std::uint8_t(*value);
            }
        if (args.contains("flags")) {
            const std::string flags = args["flags"].is_string() ? args["flags"].get<std::string>() : "";
            if (flags.size() != 7 || flags.find_first_not_of("01") != std::string::npos)
                throw RequestError{"'flags' needs seven 0/1 digits in the order NVBDIZC"};
            std::uint8_t* f[] = {&l.setup.registers.N, &l.setup.registers.V, &l.setup.registers.B, &l.setup.registers.D,
                                 &l.setup.registers.I, &l.setup.registers.Z, &l.setup.registers.C};
            for (std::size_t i = 0; i < 7; ++i)
                *f[i] = std::uint8_t(flags[i] - '0');
        }
        if (args.contains("powerOn")) {
            const Json& p = args["powerOn"];
            // The random seed is drawn here, so a restart without new arguments reuses it and
            // repeats the run.
            if (p.is_string() && p.get<std::string>() == "random") {
                l.powerOnRandom = true;
                l.setup.powerOnSeed = std::random_device{}();
            } else if (p.is_number_unsigned() && p.get<std::uint64_t>() <= 0xFFFFFFFFu) {
                l.setup.powerOnSeed = p.get<std::uint32_t>();
            } else {
                throw RequestError{"'powerOn' needs a seed from 0 to 4294967295 or \"random\""};
            }
            // This check comes after the seed is read, so an invalid 'powerOn' reports its own
            // error first.
            if (args.contains("a") || args.contains("x") || args.contains("y") || args.contains("flags"))
                throw RequestError{
                    "'powerOn' draws A, X, Y and the flags; it cannot be used with 'a', 'x', 'y' or 'flags'"};
        }
        if (args.contains("maxSteps")) {
            // Only a nonnegative integer is accepted.
            if (!args["maxSteps"].is_number_unsigned())
                throw RequestError{"'maxSteps' needs a number of steps, 0 for no limit"};
            l.maxSteps = args["maxSteps"].get<std::uint64_t>();
        }
        if (args.contains("history")) {
            if (!args["history"].is_number_unsigned() || args["history"].get<std::uint64_t>() > kMaxHistory)
                throw RequestError{"'history' needs a number of steps from 0 to " + std::to_string(kMaxHistory)};
            l.history = args["history"].get<std::size_t>();
        }
        return l;
    }

    // Loads launch.program and sets the machine up; false (with the error answered) when it
    // cannot run.
    bool Load(const Json& request, const Json& args)
    {
        // Read as zolt-run reads it: the same loader, the same messages.
        run::ProgramOutcome outcome;
        std::optional<LoadedProgram> loaded = run::ReadProgram(launch.program, launch.setup, outcome);
        for (const std::string& line : outcome.diagnostics)
            Console(line, "stderr");
        for (const std::string& notice : outcome.notices)
            Console(notice, "console");
        if (!loaded) {
            // When the loader reported no assembly errors, its single error message is given.
            // Otherwise the diagnostics have already been printed, and the answer only says the
            // program does not assemble.
            Fail(request,
                 outcome.errors.empty() ? outcome.error->message : ShownName(launch.program) + " does not assemble");
            return false;
        }
        program = std::move(*loaded);
        // A start label that ParseLaunch left unset is evaluated now against the loaded program's
        // map; a value outside 0000 to FFFF fails the launch.
        if (args.contains("start") && args["start"].is_string() && !launch.setup.start) {
            const WatchResult r = EvaluateWatch(args["start"].get<std::string>(), *machine, program.map);
            if (!r.error.empty() || r.value < 0 || r.value > 0xFFFF) {
                Fail(request, "'start': " + (r.error.empty() ? "not an address" : r.error));
                return false;
            }
            launch.setup.start = run::AddressRef::At(std::uint16_t(r.value));
        }
        // The machine is set up only once the start is known, because SetUpMachine takes it from
        // launch.setup.
        SetUpMachine();
        launched = true;
        terminated = false;
        if (launch.powerOnRandom)
            Console("Power-on seed " + std::to_string(*launch.setup.powerOnSeed) +
                    " (\"powerOn\": " + std::to_string(*launch.setup.powerOnSeed) + " repeats this run)");
        return true;
    }

    void BeginRun()
    {
        // `started` keeps configurationDone from beginning the run a second time.
        started = true;
        if (launch.stopOnEntry) {
            Stopped("entry");
            return;
        }
        // Passing no arguments leaves the motion line-granular, which a continue does not use.
        StartMotion(Motion::Continue, Json::object());
    }

    void Launch(const Json& request, const Json& args)
    {
        // A second launch is refused; restart is the way to replace the program.
        if (launched)
            throw RequestError{"a program is already launched; restart or disconnect first"};
        launch = ParseLaunch(args);
        // On a failed load, Load has already answered and the session stays unlaunched, so a
        // launch can be tried again.
        if (!Load(request, args))
            return;
        ResolveAll(true);
        Respond(request);
        // The order is the response, then initialized, then the start of the run if
        // configurationDone came first. Otherwise configurationDone starts the run when it
        // arrives.
        Event("initialized");
        if (configured)
            BeginRun();
    }

    void ConfigurationDone(const Json& request, const Json&)
    {
        configured = true;
        Respond(request);
        if (launched && !started)
            BeginRun();
    }

    void Restart(const Json& request, const Json& args)
    {
        if (!launched)
            throw RequestError{"nothing to restart: no program is launched"};
        // New launch arguments replace the old ones only when given as an object; otherwise the
        // same program and setup run again.
        if (args.contains("arguments") && args["arguments"].is_object())
            launch = ParseLaunch(args["arguments"]);
        // Cleared before loading, so a failed reload leaves no program launched.
        launched = false;
        if (!Load(request, args.contains("arguments") ? args["arguments"] : Json::object()))
            return;
        ResolveAll(true);
        Respond(request);
        // The run starts at once, without waiting for configurationDone, and still honours
        // stopOnEntry.
        BeginRun();
    }

    void SetBreakpoints(const Json& request, const Json& args)
    {
        const Json& source = args.at("source");
        // Breakpoints are keyed by the client's path, or by its name when there is no path. Each
        // request replaces all of that source's breakpoints, with new ids and hit counts from
        // zero.
        const std::string path = source.value("path", source.value("name", ""));
        // The older form names the lines alone.
        Json wanted = args.value("breakpoints", Json::array());
        // The bare line numbers are used only when there is no 'breakpoints' array.
        if (!args.contains("breakpoints"))
            for (const Json& line : args.value("lines", Json::array()))
                wanted.push_back({{"line", line}});
        std::vector<Breakpoint> list;
        Json answer = Json::array();
        for (const Json& one : wanted) {
            Breakpoint bp = FromRequest(one, BreakpointKind::Line);
            bp.path = path;
            bp.requestedLine = bp.line = one.at("line").get<int>();
            // Only breakpoints whose hit count and condition read well are placed.
            if (bp.verified)
                ResolveLine(bp);
            answer.push_back(BreakpointJson(bp));
            list.push_back(std::move(bp));
        }
        lineBreakpoints[path] = std::move(list);
        RebuildAddresses();
        Respond(request, {{"breakpoints", answer}});
    }

    void SetFunctionBreakpoints(const Json& request, const Json& args)
    {
        // The request carries the full set, so the old function breakpoints are dropped first.
        functionBreakpoints.clear();
        Json answer = Json::array();
        for (const Json& wanted : args.at("breakpoints")) {
            Breakpoint bp = FromRequest(wanted, BreakpointKind::Function);
            bp.name = wanted.at("name").get<std::string>();
            if (bp.verified)
                ResolveFunction(bp);
            answer.push_back(BreakpointJson(bp));
            functionBreakpoints.push_back(std::move(bp));
        }
        RebuildAddresses();
        Respond(request, {{"breakpoints", answer}});
    }

    void SetInstructionBreakpoints(const Json& request, const Json& args)
    {
        instructionBreakpoints.clear();
        Json answer = Json::array();
        for (const Json& wanted : args.at("breakpoints")) {
            Breakpoint bp = FromRequest(wanted, BreakpointKind::Instruction);
            const std::string reference = wanted.at("instructionReference").get<std::string>();
            // The reference may be hexadecimal in any of the forms HexArgument takes, or an
            // expression.
            const auto address = ResolveReference(reference);
            if (bp.verified && address) {
                // The offset is added with 16-bit wrap: FFFF with offset 2 gives 0001.
                bp.address = std::uint16_t(*address + wanted.value("offset", 0));
            } else if (bp.verified) {
                bp.verified = false;
                bp.message = "'" + reference + "' is not an address";
            }
            answer.push_back(BreakpointJson(bp));
            instructionBreakpoints.push_back(std::move(bp));
        }
        RebuildAddresses();
        Respond(request, {{"breakpoints", answer}});
    }

    // "0x0200", "$0200", "0200" or a label.
    std::optional<std::uint16_t> ResolveReference(const std::string& reference) const
    {
        // Text that reads as hexadecimal is taken as an address before any symbol is looked up.
        // Only otherwise is it evaluated as an expression, which must give a value from 0 to FFFF.
        if (const auto hex = HexArgument(Json(reference), 4))
            return std::uint16_t(*hex);
        const WatchResult r = EvaluateWatch(reference, *machine, program.map);
        if (r.error.empty() && r.value >= 0 && r.value <= 0xFFFF)
            return std::uint16_t(r.value);
        return std::nullopt;
    }

    void SetExceptionBreakpoints(const Json& request, const Json& args)
    {
        // Every filter is off unless this request names it, so the list replaces the previous set
        // entirely.
        stopOnBreak = stopOnUnimplemented = stopOnStackWrap = stopOnUnwrittenRead = stopOnDataExecuted = false;
        Json answer = Json::array();
        for (const Json& filter : args.value("filters", Json::array())) {
            const std::string name = filter.get<std::string>();
            bool known = true;
            if (name == "break")
                stopOnBreak = true;
            else if (name == "unimplemented")
                stopOnUnimplemented = true;
            else if (name == "stackWrap")
                stopOnStackWrap = true;
            else if (name == "unwrittenRead")
                stopOnUnwrittenRead = true;
            else if (name == "dataExecuted")
                stopOnDataExecuted = true;
            else
                known = false;
            // One answer per filter, in the request's order; an unknown name is answered
            // unverified and changes nothing.
            Json bp = {{"verified", known}};
            if (!known)
                bp["message"] = "no exception filter '" + name + "'";
            answer.push_back(bp);
        }
        Respond(request, {{"breakpoints", answer}});
    }

    // A data breakpoint's target: a variable of the stack or symbol scope, PORT_A, or an
    // expression that gives an address, or FROM..TO for a range, or "below S".
    std::optional<std::pair<std::uint16_t, std::uint16_t>> DataTarget(const std::string& name) const
    {
        // Only the first '..' splits a range. Both ends are trimmed of spaces and resolved as
        // references, and a range whose end lies before its start is refused. For example,
        // '0200..020F' covers sixteen bytes.
        const std::size_t dots = name.find("..");
        const auto single = [&](const std::string& text) -> std::optional<std::uint16_t> {
            std::string t = text;
            t.erase(0, t.find_first_not_of(' '));
            t.erase(t.find_last_not_of(' ') + 1);
            if (t.empty())
                return std::nullopt;
            // A variable of the symbol scope is named as written; one of the stack page by its address.
            return ResolveReference(t);
        };
        if (dots != std::string::npos) {
            const auto from = single(name.substr(0, dots)), to = single(name.substr(dots + 2));
            if (!from || !to || *to < *from)
                return std::nullopt;
            return std::pair{*from, *to};
        }
        if (const auto a = single(name))
            return std::pair{*a, *a};
        return std::nullopt;
    }

    void DataBreakpointInfo(const Json& request, const Json& args)
    {
        std::string name = args.at("name").get<std::string>();
        const int reference = args.value("variablesReference", 0);
        // In the Port A scope every variable, 'lights' too, stands for the port's address.
        if (reference == kPort)
            name = "PORT_A";
        // 'below S' takes writes only and gets its own dataId, which SetDataBreakpoints
        // recognises.
        if (name == "below S" || name == "free stack") {
            Respond(request, {{"dataId", "below S"},
                              {"description", "a write into the stack page below S"},
                              {"accessTypes", {"write"}},
                              {"canPersist", true}});
            return;
        }
        const auto target = DataTarget(name);
        if (!target) {
            // A null dataId tells the client that no data breakpoint can be set here.
            Respond(request, {{"dataId", nullptr}, {"description", "'" + name + "' is no address of memory"}});
            return;
        }
        // The dataId is one address or FROM..TO, in the form DataTarget reads back.
        const std::string id = target->first == target->second ? Hex(target->first, 4)
                                                               : Hex(target->first, 4) + ".." + Hex(target->second, 4);
        Respond(request, {{"dataId", id},
                          {"description", name + " (" + id + ")"},
                          {"accessTypes", {"write", "read", "readWrite"}},
                          {"canPersist", true}});
    }

    void SetDataBreakpoints(const Json& request, const Json& args)
    {
        dataBreakpoints.clear();
        Json answer = Json::array();
        for (const Json& wanted : args.at("breakpoints")) {
            Breakpoint bp = FromRequest(wanted, BreakpointKind::Data);
            const std::string id = wanted.at("dataId").get<std::string>();
            // An absent access type means write; any type other than 'read' or 'write' watches
            // both.
            const std::string access = wanted.value("accessType", "write");
            bp.onWrite = access != "read";
            bp.onRead = access != "write";
            bp.name = id;
            if (id == "below S") {
                bp.belowS = true;
            } else if (const auto target = DataTarget(id)) {
                bp.address = target->first;
                bp.last = target->second;
            } else if (bp.verified) {
                bp.verified = false;
                bp.message = "'" + id + "' is no address of memory";
            }
            answer.push_back(BreakpointJson(bp));
            // Unverified data breakpoints are answered but not kept, so they never count hits.
            if (bp.verified)
                dataBreakpoints.push_back(std::move(bp));
        }
        Respond(request, {{"breakpoints", answer}});
    }

    void RequireStopped(const char* what) const
    {
        // Requests that read or change the machine state call this, so they never see a state in
        // the middle of a motion.
        if (!launched || terminated)
            throw RequestError{std::string(what) + ": no program is running"};
        if (motion != Motion::None)
            throw RequestError{std::string(what) + ": the board is running; pause it first"};
    }

    void Threads(const Json& request, const Json&)
    {
        Respond(request, {{"threads", Json::array({{{"id", kThreadId}, {"name", "ZOLT I board"}}})}});
    }

    void StackTrace(const Json& request, const Json& args)
    {
        RequireStopped("stackTrace");
        const MachineState& mm = *machine;
        Json frames = Json::array();
        // Each frame is named after the subroutine it is in (the target of the JSR that entered
        // it) and the place in it; the outermost after the place alone.
        const auto placeName = [&](std::uint16_t address) {
            const std::string label = LabelOf(address);
            return label.empty() ? Hex(address, 4) : label;
        };
        std::vector<std::uint16_t> callSites;  // innermost first
        if (mm.S != kStackTop) {
            // Slots are walked upward from just above S. A slot holding a recorded return address
            // gives a call site, and its high byte is skipped. Lower slots were pushed later, so
            // the list comes out innermost first.
            for (unsigned slot = std::uint8_t(mm.S + 1) + kStackPageFirst; slot < kStackTop; ++slot) {
                if (!PushedAt(std::uint16_t(slot)))
                    continue;
                callSites.push_back(pushed[slot & 0xFF].callSite);
                ++slot;
            }
        }
        // A frame at depth d is named after the target of the d-th call site, read from the JSR's
        // two operand bytes. Frames beyond the last call site have no known subroutine and are
        // named after their place alone.
        const auto frameName = [&](std::size_t depth, std::uint16_t address) {
            if (depth >= callSites.size())
                return placeName(address);
            const std::uint16_t site = callSites[depth];
            const auto target =
                std::uint16_t(mm.Memory[std::uint16_t(site + 1)] | mm.Memory[std::uint16_t(site + 2)] << 8);
            const std::string function = placeName(target), place = placeName(address);
            // At a subroutine's first instruction the function and the place have the same name,
            // which is given once.
            return function == place ? function : function + ", " + place;
        };
        Json top = {{"id", 0}, {"name", frameName(0, mm.PC)}};
        PlaceFrame(top, mm.PC);
        frames.push_back(top);
        // A return that no JSR prepared: the RTS about to run takes whatever is on the stack.
        if (mm.Memory[mm.PC] == 0x60) {
            const std::uint16_t slot = std::uint16_t(kStackPageFirst + std::uint8_t(mm.S + 1));
            if (!PushedAt(slot)) {
                const std::uint16_t next = std::uint16_t(kStackPageFirst + std::uint8_t(slot + 1));
                // RTS goes to the pulled address plus one, so the frame shows where it will land.
                const auto target = std::uint16_t((mm.Memory[slot] | mm.Memory[next] << 8) + 1);
                Json frame = {{"id", int(frames.size())},
                              {"name", "RTS returns to " + Hex(target, 4) + ": no JSR pushed this return address"},
                              {"presentationHint", "label"}};
                PlaceFrame(frame, target);
                frames.push_back(frame);
            }
        }
        // Each call-site frame is placed at its JSR and named after the subroutine that encloses
        // it, which is the next outer call's target.
        for (std::size_t depth = 0; depth < callSites.size(); ++depth) {
            Json frame = {{"id", int(frames.size())}, {"name", frameName(depth + 1, callSites[depth])}};
            PlaceFrame(frame, callSites[depth]);
            frames.push_back(frame);
        }
        const std::size_t total = frames.size();
        // A startFrame past the end gives an empty list, and levels 0 means all remaining frames;
        // totalFrames always counts all of them.
        const std::size_t from = std::min<std::size_t>(args.value("startFrame", 0), total);
        const std::size_t levels = args.value("levels", 0);
        Json shown = Json::array();
        for (std::size_t i = from; i < total && (levels == 0 || i - from < levels); ++i)
            shown.push_back(frames[i]);
        Respond(request, {{"stackFrames", shown}, {"totalFrames", total}});
    }

    void Scopes(const Json& request, const Json&)
    {
        RequireStopped("scopes");
        const auto scope = [](const char* name, int reference, int count, const char* hint = nullptr) {
            Json s = {
                {"name", name}, {"variablesReference", reference}, {"expensive", false}, {"namedVariables", count}};
            if (hint)
                s["presentationHint"] = hint;
            return s;
        };
        // The bytes in use between S and the top of the page: with S two below kStackTop, two.
        const int stackUsed = (kStackTop - machine->S) & 0xFF;
        // Registers has 12 variables: PC, A, X, Y, S and the seven flags, as Variables lists them.
        Respond(request, {{"scopes", Json::array({scope("Registers", kRegisters, 12, "registers"),
                                                  scope("Port A", kPort, 2), scope("Stack", kStack, stackUsed),
                                                  scope("Labels and constants", kSymbols, int(Symbols().size())),
                                                  scope("Board", kBoard, 3)})}});
    }

    // The program's own labels and constants, in the order of definition (not the board's names).
    std::vector<SourceMap::Symbol> Symbols() const
    {
        std::vector<SourceMap::Symbol> own = program.map.Symbols();
        std::erase_if(own, [](const SourceMap::Symbol& s) { return s.kind == SymbolKind::Predefined; });
        return own;
    }

    Json Variable(const std::string& name, const std::string& value, std::optional<std::uint16_t> memory = {}) const
    {
        Json v = {{"name", name}, {"value", value}, {"variablesReference", 0}};
        if (memory)
            v["memoryReference"] = AddressReference(*memory);
        return v;
    }

    Json Variables(int reference) const
    {
        const MachineState& mm = *machine;
        Json list = Json::array();
        switch (reference) {
        case kRegisters: {
            // PC shows its label, if any, after the value. PC and S carry memory references so the
            // client can open memory there.
            list.push_back(
                Variable("PC", HexValue(mm.PC, 4) + (LabelOf(mm.PC).empty() ? "" : " " + LabelOf(mm.PC)), mm.PC));
            list.push_back(Variable("A", HexValue(mm.A, 2)));
            list.push_back(Variable("X", HexValue(mm.X, 2)));
            list.push_back(Variable("Y", HexValue(mm.Y, 2)));
            list.push_back(Variable("S", HexValue(mm.S, 4), mm.S));
            const std::pair<const char*, std::uint8_t> flags[] = {{"N", mm.N}, {"V", mm.V}, {"B", mm.B}, {"D", mm.D},
                                                                  {"I", mm.I}, {"Z", mm.Z}, {"C", mm.C}};
            for (const auto& [name, value] : flags)
                list.push_back(Variable(name, std::to_string(value)));
            break;
        }
        case kPort:
            list.push_back(Variable("PORT_A", HexValue(mm.Memory[PORT_A], 2), PORT_A));
            list.push_back(Variable("lights", run::DrawLights(mm.Memory[PORT_A]) + "  (PA7..PA0)"));
            break;
        case kStack:
            // The stack is listed from the top of the page down to just above S. A slot is marked
            // as a return address's high byte when the slot below it holds a recorded low byte, or
            // as the low byte itself.
            for (unsigned slot = kStackTop; slot > mm.S && slot >= kStackPageFirst; --slot) {
                const bool pushedHere = slot > kStackPageFirst && PushedAt(std::uint16_t(slot - 1));
                std::string value = HexValue(mm.Memory[slot], 2);
                if (pushedHere)
                    value += "  (return address high byte, from the JSR at " +
                             Hex(pushed[(slot - 1) & 0xFF].callSite, 4) + ")";
                else if (PushedAt(std::uint16_t(slot)))
                    value += "  (return address low byte)";
                list.push_back(Variable(Hex(slot, 4), value, std::uint16_t(slot)));
            }
            break;
        case kSymbols:
            for (const SourceMap::Symbol& symbol : Symbols()) {
                std::string value = Shown(symbol.value);
                std::optional<std::uint16_t> address;
                // Only values that fit an address show the byte stored there and get a memory
                // reference.
                if (symbol.value >= 0 && symbol.value <= 0xFFFF) {
                    address = std::uint16_t(symbol.value);
                    value += ": " + Hex(mm.Memory[*address], 2);
                }
                list.push_back(Variable(std::string(symbol.name), value, address));
            }
            break;
        case kBoard:
            list.push_back(Variable("steps", std::to_string(steps)));
            list.push_back(Variable("board time", run::BoardTime(steps)));
            list.push_back(Variable("steps since the last stop", std::to_string(stepsSinceLastStop)));
            break;
        // Other references give an empty list; VariablesRequest refuses them before asking.
        default: break;
        }
        return list;
    }

    void VariablesRequest(const Json& request, const Json& args)
    {
        RequireStopped("variables");
        const int reference = args.at("variablesReference").get<int>();
        if (reference < kRegisters || reference > kBoard)
            throw RequestError{"no variables under reference " + std::to_string(reference)};
        Respond(request, {{"variables", Variables(reference)}});
    }

    void SetVariable(const Json& request, const Json& args)
    {
        RequireStopped("setVariable");
        const int reference = args.at("variablesReference").get<int>();
        const std::string name = args.at("name").get<std::string>();
        // The new value is evaluated as a watch expression on the current machine, the same way
        // conditions and hovers are.
        const WatchResult r = EvaluateWatch(args.at("value").get<std::string>(), *machine, program.map);
        if (!r.error.empty())
            throw RequestError{"the value: " + r.error};
        MachineState& mm = *machine;
        const auto byte = [&](std::uint8_t& target) {
            // A byte takes values from -128 to 255; a negative value is stored as its low byte, so
            // -1 gives FF.
            if (r.value < -128 || r.value > 0xFF)
                throw RequestError{name + " holds a byte: 00 to FF"};
            target = std::uint8_t(r.value);
        };
        std::string shown;
        if (reference == kRegisters) {
            std::uint8_t* flags[] = {&mm.N, &mm.V, &mm.B, &mm.D, &mm.I, &mm.Z, &mm.C};
            const std::size_t flag = std::string_view("NVBDIZC").find(name);
            if (name == "PC" || name == "S") {
                if (r.value < 0 || r.value > 0xFFFF)
                    throw RequestError{name + " holds an address: 0000 to FFFF"};
                if (name == "PC")
                    mm.PC = std::uint16_t(r.value);
                else
                    mm.S = std::uint16_t(kStackPageFirst + std::uint8_t(r.value));
                shown = HexValue(name == "PC" ? mm.PC : mm.S, 4);
            } else if (name == "A" || name == "X" || name == "Y") {
                std::uint8_t& reg = name == "A" ? mm.A : name == "X" ? mm.X : mm.Y;
                byte(reg);
                shown = HexValue(reg, 2);
            } else if (name.size() == 1 && flag != std::string_view::npos) {
                if (r.value != 0 && r.value != 1)
                    throw RequestError{"a flag is 0 or 1"};
                *flags[flag] = std::uint8_t(r.value);
                shown = std::to_string(r.value);
            } else {
                throw RequestError{"no register '" + name + "'"};
            }
        } else if (reference == kStack || reference == kSymbols || reference == kPort) {
            const std::optional<std::uint16_t> address =
                reference == kPort ? std::optional<std::uint16_t>(PORT_A) : ResolveReference(name);
            if (!address || (reference == kPort && name != "PORT_A"))
                throw RequestError{"'" + name + "' is no address to write"};
            byte(mm.Memory[*address]);
            everWritten.set(*address);
            shown = HexValue(mm.Memory[*address], 2);
        } else {
            throw RequestError{"these variables cannot be set"};
        }
        history->Clear();  // the way back ran through a machine that no longer is
        Respond(request, {{"value", shown}});
    }

    void Evaluate(const Json& request, const Json& args)
    {
        if (!launched)
            throw RequestError{"no program is launched"};
        const std::string expression = args.at("expression").get<std::string>();
        const WatchResult r = EvaluateWatch(expression, *machine, program.map);
        if (!r.error.empty())
            throw RequestError{r.error};
        std::string result = Shown(r.value);
        if (r.value >= 0)
            result += " (" + std::to_string(r.value) + ")";
        Json body = {{"result", result}, {"variablesReference", 0}};
        // A name that is an address shows the byte there too, as a hover on TOTAL should.
        const bool address = program.map.FindAnyCase(expression).has_value() && r.value >= 0 && r.value <= 0xFFFF;
        if (address) {
            body["result"] = result + ", [" + expression + "] = " + Shown(machine->Memory[std::size_t(r.value)]);
            body["memoryReference"] = AddressReference(std::uint16_t(r.value));
        }
        Respond(request, body);
    }

    void ReadMemory(const Json& request, const Json& args)
    {
        if (!launched)
            throw RequestError{"no program is launched"};
        const auto base = ResolveReference(args.at("memoryReference").get<std::string>());
        if (!base)
            throw RequestError{"'" + args["memoryReference"].get<std::string>() + "' is no address"};
        const std::int64_t from = std::int64_t(*base) + args.value("offset", std::int64_t(0));
        const std::int64_t count = args.at("count").get<std::int64_t>();
        // The range is clipped to memory, and the bytes outside it are counted as unreadable: from
        // FFF0 with count 32, 16 bytes are read and 16 are unreadable.
        const std::int64_t first = std::clamp<std::int64_t>(from, 0, kMemorySize);
        const std::int64_t last = std::clamp<std::int64_t>(from + std::max<std::int64_t>(count, 0), 0, kMemorySize);
        // When nothing is readable, the address reported is the requested one, held at zero if it
        // is negative.
        Json body = {{"address", "0x" + Hex(std::uint64_t(std::max<std::int64_t>(from, 0)), 4)}};
        if (last > first) {
            body["address"] = AddressReference(std::uint16_t(first));
            body["data"] = Base64(machine->Memory.data() + first, std::size_t(last - first));
            body["unreadableBytes"] = std::max<std::int64_t>(count - (last - first), 0);
        } else {
            body["unreadableBytes"] = std::max<std::int64_t>(count, 0);
        }
        Respond(request, body);
    }

    void WriteMemory(const Json& request, const Json& args)
    {
        RequireStopped("writeMemory");
        const auto base = ResolveReference(args.at("memoryReference").get<std::string>());
        if (!base)
            throw RequestError{"'" + args["memoryReference"].get<std::string>() + "' is no address"};
        const std::int64_t from = std::int64_t(*base) + args.value("offset", std::int64_t(0));
        const auto data = FromBase64(args.at("data").get<std::string>());
        if (!data)
            throw RequestError{"'data' is not base64"};
        // Bytes are written only if all of them fit, so a partial write never happens.
        if (from < 0 || from + std::int64_t(data->size()) > std::int64_t(kMemorySize))
            throw RequestError{"the bytes would reach outside memory (0000 to FFFF)"};
        for (std::size_t i = 0; i < data->size(); ++i) {
            machine->Memory[std::size_t(from) + i] = (*data)[i];
            everWritten.set(std::size_t(from) + i);
        }
        // As with SetVariable, the history is cleared, since undoing would restore states that did
        // not come from this memory.
        history->Clear();
        Respond(request, {{"offset", 0}, {"bytesWritten", data->size()}});
        Event("memory",
              {{"memoryReference", AddressReference(std::uint16_t(from))}, {"offset", 0}, {"count", data->size()}});
    }

    void Disassemble(const Json& request, const Json& args)
    {
        if (!launched)
            throw RequestError{"no program is launched"};
        const auto base = ResolveReference(args.at("memoryReference").get<std::string>());
        if (!base)
            throw RequestError{"'" + args["memoryReference"].get<std::string>() + "' is no address"};
        const std::int64_t start = std::int64_t(*base) + args.value("offset", std::int64_t(0));
        const std::int64_t skip = args.value("instructionOffset", std::int64_t(0));
        // The count is capped at 65536 rows.
        const std::int64_t count = std::clamp<std::int64_t>(args.at("instructionCount").get<std::int64_t>(), 0, 65536);
        // Going back from an address is ambiguous: decode from far enough before it that the
        // instructions fall into step, and count back from the one that reaches it.
        std::vector<std::int64_t> addresses;
        // Going back starts 3*|skip| bytes before the address, three bytes being the longest
        // instruction, so at least |skip| instructions lie before it unless address 0 is reached
        // first.
        std::int64_t a = skip < 0 ? std::max<std::int64_t>(0, start + 3 * skip) : start;
        while (a < start && skip < 0) {
            addresses.push_back(a);
            a += DisassembleInstruction(machine->Memory, std::uint16_t(a)).length;
        }
        // `index` picks the instruction |skip| back from the last one before the start; a negative
        // index means memory ran out at address 0.
        std::int64_t index = skip < 0 ? std::int64_t(addresses.size()) + skip : 0;
        Json list = Json::array();
        a = skip < 0 ? (index >= 0 && index < std::int64_t(addresses.size()) ? addresses[std::size_t(index)] : start)
                     : start;
        for (std::int64_t i = 0; skip > 0 && i < skip && a < std::int64_t(kMemorySize); ++i)
            a += DisassembleInstruction(machine->Memory, std::uint16_t(a)).length;
        // Rows for instructions before address 0 are filled in as invalid, so the answer still has
        // the asked count and the real rows keep their places.
        if (skip < 0 && index < 0)
            for (std::int64_t i = index; i < 0 && std::int64_t(list.size()) < count; ++i)
                list.push_back({{"address", "0x0000"}, {"instruction", ""}, {"presentationHint", "invalid"}});
        while (std::int64_t(list.size()) < count) {
            // Past the end of memory, each further row is an invalid placeholder at FFFF.
            if (a >= std::int64_t(kMemorySize)) {
                list.push_back(
                    {{"address", AddressReference(0xFFFF)}, {"instruction", ""}, {"presentationHint", "invalid"}});
                continue;
            }
            const auto address = std::uint16_t(a);
            const DisassembledInstruction in = DisassembleInstruction(machine->Memory, address);
            std::string bytes;
            for (int b = 0; b < in.length; ++b)
                bytes += (b ? " " : "") + Hex(machine->Memory[std::uint16_t(address + b)], 2);
            Json row = {{"address", AddressReference(address)}, {"instructionBytes", bytes}, {"instruction", in.text}};
            if (const auto at = program.map.At(address)) {
                // Only a label's own address gets the symbol; data bytes are shown but hinted
                // invalid.
                if (!at->label.empty() && at->offset == 0)
                    row["symbol"] = std::string(at->label);
                row["location"] = SourceOf(at->file);
                row["line"] = at->line;
                if (at->data)
                    row["presentationHint"] = "invalid";
            }
            list.push_back(row);
            a += in.length;
        }
        Respond(request, {{"instructions", list}});
    }

    void GotoTargets(const Json& request, const Json& args)
    {
        RequireStopped("gotoTargets");
        const Json& source = args.at("source");
        const auto line = program.map.AddressOf(source.value("path", ""), args.at("line").get<int>());
        Json targets = Json::array();
        // There is at most one target: the first instruction at or after the line, with its
        // address as the id that Goto takes.
        if (line)
            targets.push_back({{"id", line->address},
                               {"label", Place(line->address)},
                               {"line", line->line},
                               {"instructionPointerReference", AddressReference(line->address)}});
        Respond(request, {{"targets", targets}});
    }

    void Goto(const Json& request, const Json& args)
    {
        RequireStopped("goto");
        const std::int64_t target = args.at("targetId").get<std::int64_t>();
        if (target < 0 || target > 0xFFFF)
            throw RequestError{"no goto target " + std::to_string(target)};
        // Only PC changes and no instruction runs; the stopped event then lets the client refresh
        // its views.
        machine->PC = std::uint16_t(target);
        history->Clear();
        Respond(request);
        Stopped("goto");
    }

    void Motion_(const Json& request, const Json& args, Motion m)
    {
        RequireStopped(request.value("command", "").c_str());
        // A backward motion with an empty history answers and stops at once, so the client gets a
        // stopped event instead of a motion that cannot take a step.
        if ((m == Motion::StepBack || m == Motion::ReverseContinue) && history->size() == 0) {
            Respond(request);
            Stopped("step", "The start of the history");
            return;
        }
        Respond(request, m == Motion::Continue ? Json{{"allThreadsContinued", true}} : Json(nullptr));
        // The motion only starts here; the host's later Advance calls take the steps.
        StartMotion(m, args);
    }

    void Pause(const Json& request, const Json&)
    {
        Respond(request);
        // While the board is running, the flag is seen at the next step. When it is already
        // stopped, a stopped event is still sent so the client's pause completes.
        if (motion != Motion::None)
            pauseRequested = true;
        else if (launched && !terminated)
            Stopped("pause");
    }

    void Terminate(const Json& request, const Json&)
    {
        Respond(request);
        EndRun(0);
    }

    void Disconnect(const Json& request, const Json&)
    {
        // The motion is dropped before answering, so Running turns false at once.
        motion = Motion::None;
        Respond(request);
        ended = true;
    }

    void Dispatch(const Json& message)
    {
        using Handler = void (State::*)(const Json&, const Json&);
        static const std::map<std::string, Handler, std::less<>> kHandlers = {
            {"initialize", &State::Initialize},
            {"launch", &State::Launch},
            {"configurationDone", &State::ConfigurationDone},
            {"restart", &State::Restart},
            {"setBreakpoints", &State::SetBreakpoints},
            {"setFunctionBreakpoints", &State::SetFunctionBreakpoints},
            {"setInstructionBreakpoints", &State::SetInstructionBreakpoints},
            {"setExceptionBreakpoints", &State::SetExceptionBreakpoints},
            {"dataBreakpointInfo", &State::DataBreakpointInfo},
            {"setDataBreakpoints", &State::SetDataBreakpoints},
            {"threads", &State::Threads},
            {"stackTrace", &State::StackTrace},
            {"scopes", &State::Scopes},
            {"variables", &State::VariablesRequest},
            {"setVariable", &State::SetVariable},
            {"evaluate", &State::Evaluate},
            {"readMemory", &State::ReadMemory},
            {"writeMemory", &State::WriteMemory},
            {"disassemble", &State::Disassemble},
            {"gotoTargets", &State::GotoTargets},
            {"goto", &State::Goto},
            {"pause", &State::Pause},
            {"terminate", &State::Terminate},
            {"disconnect", &State::Disconnect},
        };
        static const std::map<std::string, Motion, std::less<>> kMotions = {
            {"continue", Motion::Continue}, {"next", Motion::Next},
            {"stepIn", Motion::StepIn},     {"stepOut", Motion::StepOut},
            {"stepBack", Motion::StepBack}, {"reverseContinue", Motion::ReverseContinue},
        };
        // Responses and events from the client are ignored silently; any other malformed message
        // gets a failure response.
        if (!message.is_object() || message.value("type", "") != "request" || !message.contains("command") ||
            !message["command"].is_string()) {
            if (message.is_object() && message.value("type", "") != "request")
                return;  // a response or event from the client: nothing of this adapter asks for one
            Fail(message, "not a request of the protocol: an object with \"type\": \"request\" and a \"command\"");
            return;
        }
        const std::string command = message["command"].get<std::string>();
        const Json args =
            message.contains("arguments") && message["arguments"].is_object() ? message["arguments"] : Json::object();
        try {
            // Until initialize arrives, only disconnect is taken.
            if (command != "initialize" && !initialized && command != "disconnect")
                throw RequestError{"the client must send initialize first"};
            // Run and step commands share Motion_, with the Motion taken from the command name.
            if (const auto motionIt = kMotions.find(command); motionIt != kMotions.end())
                Motion_(message, args, motionIt->second);
            else if (const auto it = kHandlers.find(command); it != kHandlers.end())
                (this->*it->second)(message, args);
            else
                Fail(message, "zolt-dap does not know the request '" + command + "'");
        } catch (const RequestError& error) {
            Fail(message, error.message);
        } catch (const Json::exception& error) {
            Fail(message, command + ": the arguments are not what the protocol gives (" + error.what() + ")");
        }
    }
};

Session::Session(Send send) : m(std::make_unique<State>(std::move(send))) {}
Session::~Session() = default;

void Session::Receive(std::string_view body)
{
    const lsp::Incoming incoming = lsp::ParseMessage(body);
    switch (incoming.kind) {
    case lsp::IncomingKind::Message: m->Dispatch(incoming.message); return;
    case lsp::IncomingKind::TooDeep:
        // What could be read of it names the request to refuse.
        m->Fail(incoming.message, "a message that " + incoming.problem.substr(incoming.problem.find("nests")));
        return;
    // Any other result is answered with a failure that has no request to point to, so its
    // request_seq is 0.
    default: m->Fail(Json::object(), "a message that is not JSON"); return;
    }
}

// Tells the host whether to keep calling Advance.
bool Session::Running() const { return m->motion != Motion::None && !m->ended; }
void Session::Advance(std::uint64_t budget) { m->Advance(budget); }
bool Session::Ended() const { return m->ended; }
// Zero before the first launch, when no history exists yet.
std::size_t Session::HistoryBytes() const { return m->history ? m->history->bytes() : 0; }

}  // namespace zolt::dap
