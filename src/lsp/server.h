// The language server for the board's assembly: reads framed JSON-RPC messages, keeps the open
// documents, assembles each with the assembler library after every change and publishes its
// diagnostics, and answers hover, completion, definition, references, rename and document
// symbols. Single-threaded: messages that have already arrived are read as one batch before any
// is answered, so a cancellation can reach a request of its batch and an edit storm is assembled
// once, at its last version.
//
//     zolt::lsp::Server server(std::cout);
//     return server.Run(std::cin);   // 0 after shutdown and exit, 1 otherwise
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "assembler.h"
#include "source_words.h"
#include "text_document.h"
#include "wire.h"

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
    struct Analysis;
    struct Request;
    struct OpenDocument {
        std::string uri;
        std::string fileName;  // the path for a file: URI, else the URI; labels the diagnostics
        TextDocument text;
        int version = 0;
        bool dirty = true;  // changed since its diagnostics were published
        std::unique_ptr<Analysis> analysis;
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

    OpenDocument& DocumentOf(const Json& params);
    Request RequestAt(const Json& params);
    Analysis& AnalysisOf(OpenDocument& document);
    void Invalidate(const std::string& path);
    void Publish(OpenDocument& document);
    void PublishFor(const std::string& uri);
    Json RangeOf(const OpenDocument& document, const Word& word) const;

    MessageWriter m_writer;
    bool m_initialized = false;
    bool m_shutDown = false;
    bool m_exited = false;
    std::map<std::string, std::unique_ptr<OpenDocument>> m_documents;  // by URI
    // The diagnostics shown for each URI, by the open document whose assembly gave them: a file
    // included by two open sources shows what both found, and each clears its own.
    std::map<std::string, std::map<std::string, std::vector<Json>>> m_shown;
    std::set<std::string> m_cancelled;  // ids (as JSON text) of requests cancelled in this batch
};

}  // namespace zolt::lsp
