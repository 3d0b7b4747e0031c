// A debugging session of the board over the Debug Adapter Protocol: one program on one board,
// one thread. It answers each request, sends the protocol's events, and runs the board in slices
// so that the caller can read a pause, a breakpoint change or a disconnect between them.
//
// The session knows no transport: it is handed one message body at a time (parsed with the
// wire's bound on depth) and gives every message it sends to `send`. The caller's loop:
//
//     zolt::lsp::MessageWriter writer(out);
//     zolt::dap::Session session([&](const nlohmann::json& m) { return writer.Send(m); });
//     while (!session.Ended()) {
//         if (session.Running()) session.Advance(100'000);   // then read what has arrived, if any
//         else session.Receive(NextBody());                  // wait for the next message
//     }
//
// Each step is one instruction and 20 ms of board time, the stop paths' S := $01FF as on the
// board. A break instruction and an unimplemented opcode stop as exceptions with the panel's
// texts; with their filter cleared the run ends there, as on the board.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zolt::dap {

class Session {
public:
    using Send = std::function<bool(const nlohmann::json& message)>;  // false: the client is gone
    explicit Session(Send send);
    ~Session();

    // One message from the client (malformed ones are answered or reported, never thrown).
    void Receive(std::string_view body);
    // A run or step in progress wants more steps.
    bool Running() const;
    // Takes up to `budget` steps of the run in progress.
    void Advance(std::uint64_t budget);
    // The client disconnected, or the output failed.
    bool Ended() const;

    // The memory the step history takes (for the figures).
    std::size_t HistoryBytes() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

}  // namespace zolt::dap
