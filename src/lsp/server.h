// The language server for the board's assembly: the Language Server Protocol's JSON-RPC over the
// wire (wire.h). This layer is the protocol only: the lifecycle, the method table, cancellation,
// the requests' JSON read into the workspace's and the answers' calls (workspace.h, answers.h)
// and what they return written as JSON, and the diagnostics published after every change.
// Single-threaded: messages that have already arrived are read as one batch before any is
// answered, so a cancellation can reach a request of its batch and an edit storm is assembled
// once, at its last version.
//
//     zolt::lsp::Server server(out);   // out: a checked stream
//     return server.Run(std::cin);     // 0 after shutdown and exit, 1 otherwise
#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wire.h"
#include "workspace.h"

namespace zolt::lsp {

class Server {
public:
    explicit Server(std::ostream& out);
    ~Server();

    // Serves until the exit notification or the end of input; the exit status.
    int Run(std::istream& in);

    // One message body, as if it arrived alone (tests and benchmarks drive the server so).
    void Receive(const std::string& body);
    // Assembles and publishes what the messages so far changed.
    void Flush();

    bool exited() const { return m_exited; }
    int exitStatus() const { return m_shutDown ? 0 : 1; }

private:
    struct Request {
        Document& document;
        const Analysis& analysis;
        Position position;
    };
    using Json = nlohmann::json;
    using Handler = void (Server::*)(const Json& id, const Json& params);

    void HandleBatch(std::vector<Incoming>& batch);
    void Refuse(const Incoming& incoming);
    void Dispatch(const Json& message);
    void Reply(const Json& id, const Json& result);
    void ReplyError(const Json& id, int code, const std::string& message);
    void Notify(const std::string& method, const Json& params);
    void Send(const Json& message);

    // lifecycle
    void Initialize(const Json& id, const Json& params);
    void Shutdown(const Json& id, const Json& params);
    // documents
    void DidOpen(const Json& id, const Json& params);
    void DidChange(const Json& id, const Json& params);
    void DidClose(const Json& id, const Json& params);
    // features
    void Hover(const Json& id, const Json& params);
    void Completion(const Json& id, const Json& params);
    void GotoDefinition(const Json& id, const Json& params);
    void References(const Json& id, const Json& params);
    void PrepareRename(const Json& id, const Json& params);
    void Rename(const Json& id, const Json& params);
    void DocumentSymbols(const Json& id, const Json& params);

    Request RequestAt(const Json& params);
    void Publish(Document& document);
    void PublishFor(const std::string& uri);

    MessageWriter m_writer;
    Workspace m_workspace;
    bool m_initialized = false;
    bool m_shutDown = false;
    bool m_exited = false;
    // The diagnostics shown for each URI, by the open document whose assembly gave them: a file
    // included by two open sources shows what both found, and each clears its own.
    std::map<std::string, std::map<std::string, std::vector<FileDiagnostic>>> m_shown;
    std::set<std::string> m_cancelled;  // ids (as JSON text) of requests cancelled in this batch
};

}  // namespace zolt::lsp
