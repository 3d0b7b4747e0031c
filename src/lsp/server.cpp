/*
 * Turns the client's JSON-RPC messages into calls on the workspace and the feature functions, and
 * turns their answers back into protocol JSON. Run reads whole batches and gives each one to
 * HandleBatch. HandleBatch first collects the ids that $/cancelRequest names, then hands each
 * message in turn to Dispatch. Before each request and at the batch's end, it assembles the edited
 * documents (Flush). Dispatch keeps the lifecycle: exit at any time, nothing but initialize before
 * initialize, and nothing after shutdown. m_shown keeps, for each file, the diagnostics that each
 * open document's assembly gave it, and PublishFor sends their merged, de-duplicated list.
 */
#include "server.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "answers.h"

#ifndef ZOLT_VERSION
// The version reported in the initialize answer's serverInfo when the build defines none.
#define ZOLT_VERSION "0"
#endif

namespace zolt::lsp {
namespace {

using Json = nlohmann::json;

// JSON-RPC's and the protocol's error codes.
enum ErrorCode {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kInternalError = -32603,
    kServerNotInitialized = -32002,
    // kRequestFailed answers a rename that RenameAt refused; kRequestCancelled answers a request
    // named by a $/cancelRequest in the same batch.
    kRequestFailed = -32803,
    kRequestCancelled = -32800,
};

// The protocol's enumerations that the answers use.
constexpr int kSeverityError = 1, kSeverityWarning = 2;
constexpr int kCompletionFunction = 3, kCompletionKeyword = 14, kCompletionConstant = 21;
// Outline kinds as OutlineJson uses them: a label shows as a function, a cheap local as a key, and
// any other symbol as a constant.
constexpr int kSymbolFunction = 12, kSymbolConstant = 14, kSymbolKey = 20;

// An integer of the client's JSON, clamped into int (a position far past the text means its end).
int IntOf(const Json& value)
{
    if (value.is_number_integer()) {
        // An unsigned value is capped at INT32_MAX before the conversion to int64, so it cannot
        // wrap; a signed one is clamped below. For example, 5000000000 becomes 2147483647 and -5
        // stays -5.
        const std::int64_t v = value.is_number_unsigned()
                                   ? std::int64_t(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT32_MAX))
                                   : value.get<std::int64_t>();
        return int(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    }
    // A float, string, null or other non-integer throws a JSON exception, which Dispatch answers
    // as invalid params when the message was a request.
    throw Json::type_error::create(302, "expected an integer", &value);
}

// A missing line or character throws from at(), which is reported the same way as a wrong type.
Position PositionOfJson(const Json& position) { return {IntOf(position.at("line")), IntOf(position.at("character"))}; }

Json PositionJson(Position p) { return {{"line", p.line}, {"character", p.character}}; }
Json RangeJson(const Range& r) { return {{"start", PositionJson(r.start)}, {"end", PositionJson(r.end)}}; }
Json LocationJson(const Location& l) { return {{"uri", l.uri}, {"range", RangeJson(l.range)}}; }

Json DiagnosticJson(const FileDiagnostic& d)
{
    // Any severity other than a warning is published as an error, and the code member is sent only
    // when it is not empty.
    Json published = {{"range", RangeJson(d.range)},
                      {"severity", d.severity == Severity::Warning ? kSeverityWarning : kSeverityError},
                      {"source", "zolt-asm"},
                      {"message", d.message}};
    if (!d.code.empty())
        published["code"] = d.code;
    return published;
}

int CompletionKindJson(CompletionKind kind)
{
    switch (kind) {
    case CompletionKind::Function: return kCompletionFunction;
    case CompletionKind::Keyword: return kCompletionKeyword;
    case CompletionKind::Constant: return kCompletionConstant;
    }
    // Reached only for a value outside the enumeration; such an item is shown as a keyword.
    return kCompletionKeyword;
}

Json OutlineJson(const OutlineSymbol& s)
{
    Json symbol = {{"name", s.name},
                   {"kind", s.kind == OutlineKind::Label        ? kSymbolFunction
                            : s.kind == OutlineKind::CheapLocal ? kSymbolKey
                                                                : kSymbolConstant},
                   {"range", RangeJson(s.range)},
                   {"selectionRange", RangeJson(s.selection)}};
    if (s.detail)
        symbol["detail"] = *s.detail;
    // Children are converted recursively, and the children member is created only by the first
    // push, so a leaf symbol has none.
    for (const OutlineSymbol& child : s.children)
        symbol["children"].push_back(OutlineJson(child));
    return symbol;
}

// Returns a reference into params, valid as long as the message is; a missing member or a uri that
// is not a string throws.
const std::string& UriOf(const Json& params)
{
    return params.at("textDocument").at("uri").get_ref<const std::string&>();
}

}  // namespace

Server::Server(std::ostream& out) : m_writer(out) {}
Server::~Server() = default;

int Server::Run(std::istream& in)
{
    BatchReader reader(in);
    std::vector<Incoming> batch;
    // Stops after exit, when a write has failed (the client went away), or when the reader yields
    // no further batch.
    while (!m_exited && !m_writer.failed() && reader.ReadBatch(batch))
        HandleBatch(batch);
    return exitStatus();
}

void Server::Receive(const std::string& body)
{
    // A single body is parsed and handled as a batch of one, so it goes through the same
    // cancellation, refusal and flushing as in Run.
    std::vector<Incoming> batch{ParseMessage(body)};
    HandleBatch(batch);
}

void Server::HandleBatch(std::vector<Incoming>& batch)
{
    // A cancellation reaches the requests before it in its batch, which have not been answered yet.
    m_cancelled.clear();
    for (const Incoming& in : batch) {
        const Json& message = in.message;
        if (in.kind == IncomingKind::Message && message.is_object() &&
            message.value("method", Json()) == "$/cancelRequest" && message.contains("params") &&
            message["params"].is_object() && message["params"].contains("id")) {
            const Json& id = message["params"]["id"];
            if (id.is_string() || id.is_number_integer())  // no other id can name a request
                m_cancelled.insert(JsonText(id));
        }
    }
    for (const Incoming& in : batch) {
        // Once exit has been handled, nothing else in the batch is dispatched or flushed.
        if (m_exited)
            return;
        if (in.kind != IncomingKind::Message) {
            Refuse(in);
            continue;
        }
        // Changes are assembled once, at their last version before the next request, so the
        // answers and the diagnostics a client sees follow the order of its messages.
        const Json& message = in.message;
        if (message.is_object() && message.contains("id") && message.contains("method"))
            Flush();
        Dispatch(message);
    }
    m_cancelled.clear();
    Flush();
}

void Server::Refuse(const Incoming& in)
{
    switch (in.kind) {
    case IncomingKind::Message: break;
    case IncomingKind::NotJson: ReplyError(nullptr, kParseError, in.problem); break;
    case IncomingKind::TooLarge: ReplyError(nullptr, kInvalidRequest, in.problem); break;
    case IncomingKind::BadHeader: ReplyError(nullptr, kParseError, "bad message header: " + in.problem); break;
    case IncomingKind::TooDeep: {
        // A request is answered with its id. A notification (no id) is dropped, as any
        // notification that cannot be handled is, and so is a response (no method). A deep id, or
        // one of another type, is no id.
        const Json& message = in.message;
        if (!message.is_object()) {
            ReplyError(nullptr, kInvalidRequest, in.problem);
            break;
        }
        const auto id = message.find("id");
        // A method or id that was itself too deep to read still counts as present, through
        // deepMember, so such a request gets an answer.
        const bool hasMethod = message.contains("method") || in.deepMember == "method";
        const bool hasId = id != message.end() || in.deepMember == "id";
        if (!hasMethod || !hasId)
            break;
        const bool usable = id != message.end() && (id->is_string() || id->is_number_integer());
        // The reply carries the id only when it is a string or an integer; otherwise the id is
        // null.
        ReplyError(usable ? *id : Json(), kInvalidRequest, in.problem);
        break;
    }
    }
}

void Server::Flush()
{
    if (m_exited)
        return;
    // Each dirty document is assembled and published. If assembly throws, the document is marked
    // clean anyway, so the failure is logged once rather than on every flush, and the remaining
    // documents are still published.
    m_workspace.ForEach([this](Document& document) {
        if (!document.dirty)
            return;
        try {
            Publish(document);
        } catch (const std::exception& e) {
            document.dirty = false;
            // A type of 1 is the protocol's error level for a log message.
            Notify("window/logMessage",
                   {{"type", 1}, {"message", "cannot assemble " + document.uri + ": " + e.what()}});
        }
    });
}

void Server::Dispatch(const Json& message)
{
    if (!message.is_object()) {
        ReplyError(nullptr, kInvalidRequest, "a message is a JSON object");
        return;
    }
    const auto method = message.find("method");
    const auto idField = message.find("id");
    const bool hasId = idField != message.end();
    // A null id passes this check: the message is then treated as a request and answered with a
    // null id.
    if (hasId && !idField->is_string() && !idField->is_number_integer() && !idField->is_null()) {
        ReplyError(nullptr, kInvalidRequest, "a request's id is a number or a string");
        return;
    }
    if (method == message.end()) {
        return;  // a response to the client's side of the conversation: this server asks nothing
    }
    const Json id = hasId ? *idField : Json();
    if (!method->is_string()) {
        if (hasId)
            ReplyError(id, kInvalidRequest, "a method is a string");
        return;
    }
    const std::string& name = method->get_ref<const std::string&>();
    // A message is a request exactly when it has an id. Requests and notifications are looked up
    // in separate tables, so a request named textDocument/didOpen counts as unknown.
    const bool request = hasId;

    if (name == "exit") {
        // Honoured in any state, even before initialize, and Run and HandleBatch stop once it is
        // set.
        m_exited = true;
        return;
    }
    if (!m_initialized && name != "initialize") {
        if (request)
            ReplyError(id, kServerNotInitialized, "the server is not initialized yet");
        return;  // notifications before initialize are dropped, as the protocol says
    }
    if (m_shutDown) {
        if (request)
            ReplyError(id, kInvalidRequest, "the server is shut down; only exit is accepted");
        return;
    }
    // Checked after the lifecycle refusals, so a cancelled request sent before initialize still
    // gets the not-initialized error.
    if (request && m_cancelled.count(JsonText(id))) {
        ReplyError(id, kRequestCancelled, "cancelled");
        return;
    }

    // Built on first use and shared by all servers. Each handler gets the id (null for a
    // notification) and the params, and answers through Reply or ReplyError itself.
    static const std::unordered_map<std::string, Handler> kRequests = {
        {"initialize", &Server::Initialize},
        {"shutdown", &Server::Shutdown},
        {"textDocument/hover", &Server::Hover},
        {"textDocument/completion", &Server::Completion},
        {"textDocument/definition", &Server::GotoDefinition},
        {"textDocument/references", &Server::References},
        {"textDocument/prepareRename", &Server::PrepareRename},
        {"textDocument/rename", &Server::Rename},
        {"textDocument/documentSymbol", &Server::DocumentSymbols},
    };
    static const std::unordered_map<std::string, Handler> kNotifications = {
        {"textDocument/didOpen", &Server::DidOpen},
        {"textDocument/didChange", &Server::DidChange},
        {"textDocument/didClose", &Server::DidClose},
    };
    const auto& table = request ? kRequests : kNotifications;
    const auto handler = table.find(name);
    if (handler == table.end()) {
        // Unknown notifications, $/ ones included, are ignored, as the protocol asks.
        if (request)
            ReplyError(id, kMethodNotFound, "unknown method '" + name + "'");
        return;
    }
    // A message without params gets an empty object, so a handler's at() lookups throw and become
    // an invalid-params error.
    static const Json kNoParams = Json::object();
    const auto params = message.find("params");
    try {
        (this->*handler->second)(id, params == message.end() ? kNoParams : *params);
    } catch (const Json::exception& e) {
        if (request)
            ReplyError(id, kInvalidParams, std::string("invalid parameters: ") + e.what());
    } catch (const std::invalid_argument& e) {
        if (request)
            ReplyError(id, kInvalidParams, e.what());
    } catch (const std::exception& e) {
        if (request)
            ReplyError(id, kInternalError, e.what());
    }
}

// m_writer frames and writes each message; once a write fails, Run stops reading.
void Server::Send(const Json& message) { m_writer.Send(message); }

void Server::Reply(const Json& id, const Json& result) { Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}); }

void Server::ReplyError(const Json& id, int code, const std::string& message)
{
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::Notify(const std::string& method, const Json& params)
{
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// ---- lifecycle

void Server::Initialize(const Json& id, const Json&)
{
    if (m_initialized) {
        ReplyError(id, kInvalidRequest, "initialize was already sent");
        return;
    }
    m_initialized = true;
    // Change kind 2 asks for incremental changes, which DidChange reads as ranged edits. Positions
    // are counted in UTF-16 units, and completion is also offered after '.' and '@'.
    Reply(id, {{"capabilities",
                {{"positionEncoding", "utf-16"},
                 {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
                 {"hoverProvider", true},
                 {"completionProvider", {{"triggerCharacters", {".", "@"}}}},
                 {"definitionProvider", true},
                 {"referencesProvider", true},
                 {"renameProvider", {{"prepareProvider", true}}},
                 {"documentSymbolProvider", true}}},
               {"serverInfo", {{"name", "zolt-lsp"}, {"version", ZOLT_VERSION}}}});
}

void Server::Shutdown(const Json& id, const Json&)
{
    // After this, Dispatch refuses every request except exit, and drops every notification.
    m_shutDown = true;
    Reply(id, nullptr);
}

// ---- documents

void Server::DidOpen(const Json&, const Json& params)
{
    const Json& item = params.at("textDocument");
    // A document opened without a version gets version 0.
    m_workspace.Open(item.at("uri").get<std::string>(), item.at("text").get<std::string>(),
                     item.contains("version") ? IntOf(item["version"]) : 0);
}

void Server::DidChange(const Json&, const Json& params)
{
    const std::string& uri = UriOf(params);
    // Every change is read before any is applied, so a change the client got wrong leaves the
    // text as it was; then they are applied in one pass.
    std::vector<TextChange> changes;
    for (const Json& change : params.at("contentChanges")) {
        // As the protocol says, a change without a range carries the document's whole new text.
        TextChange c{std::nullopt, change.at("text").get_ref<const std::string&>()};
        if (change.contains("range")) {
            const Json& range = change["range"];
            c.range = std::pair{PositionOfJson(range.at("start")), PositionOfJson(range.at("end"))};
        }
        changes.push_back(c);
    }
    const Json& document = params.at("textDocument");
    // A missing version is passed as nullopt rather than 0, and Workspace::Change decides what
    // that means.
    m_workspace.Change(uri, changes,
                       document.contains("version") ? std::optional(IntOf(document["version"])) : std::nullopt);
}

void Server::DidClose(const Json&, const Json& params)
{
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    // Close tells whether the document was open; closing a uri that was never opened changes
    // nothing.
    if (!m_workspace.Close(uri))
        return;
    // What the closed document's assembly showed goes with it.
    std::vector<std::string> touched;
    // A file may hold diagnostics from several open documents that include it. Only the entries
    // this document owned are removed, and each file that lost some is published again.
    for (auto& [target, byOwner] : m_shown)
        if (byOwner.erase(uri))
            touched.push_back(target);
    for (const std::string& target : touched)
        PublishFor(target);
}

void Server::Publish(Document& document)
{
    // Taken before dirty is cleared, so if assembly throws, dirty is still set and Flush's handler
    // clears it.
    const Analysis& analysis = m_workspace.AnalysisOf(document);
    document.dirty = false;
    // Targets are the document itself, every file it published into before, and every file its new
    // analysis reports on. For example, if a.asm includes b.asm and a's earlier error in b is now
    // gone, b is still a target: its entry is erased and b is sent an empty list.
    std::set<std::string> targets{document.uri};
    for (auto& [target, byOwner] : m_shown)
        if (byOwner.count(document.uri))
            targets.insert(target);
    for (const auto& [target, list] : analysis.diagnostics)
        targets.insert(target);
    for (const std::string& target : targets) {
        const auto found = analysis.diagnostics.find(target);
        if (found == analysis.diagnostics.end())
            m_shown[target].erase(document.uri);
        else
            m_shown[target][document.uri] = found->second;
        PublishFor(target);
    }
}

void Server::PublishFor(const std::string& uri)
{
    Json all = Json::array();
    std::set<FileDiagnostic> seen;  // a fault in a file that two open sources include, shown once
    // Indexing creates an empty entry for a uri not seen before; it is erased below once
    // published, so m_shown keeps only files that have diagnostics.
    for (const auto& [owner, list] : m_shown[uri])
        for (const FileDiagnostic& d : list)
            if (seen.insert(d).second)
                all.push_back(DiagnosticJson(d));
    Json params = {{"uri", uri}, {"diagnostics", all}};
    // The version is attached only when the file is open; an included file not open in the editor
    // is published without one.
    if (const Document* open = m_workspace.Find(uri))
        params["version"] = open->version;
    if (m_shown[uri].empty())
        m_shown.erase(uri);
    Notify("textDocument/publishDiagnostics", params);
}

// ---- features: the request's document and position in, the feature's plain answer out as JSON

Server::Request Server::RequestAt(const Json& params)
{
    Document& document = m_workspace.Get(UriOf(params));
    const Analysis& analysis = m_workspace.AnalysisOf(document);
    return {document, analysis, PositionOfJson(params.at("position"))};
}

void Server::Hover(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    const std::optional<HoverAnswer> hover = HoverAt(r.document, r.analysis, r.position);
    if (!hover) {
        // No hover at the position is answered with a null result.
        Reply(id, nullptr);
        return;
    }
    Reply(id, {{"contents", {{"kind", "markdown"}, {"value", hover->markdown}}}, {"range", RangeJson(hover->range)}});
}

void Server::Completion(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    Json items = Json::array();
    for (const CompletionItem& c : CompletionsAt(r.document, r.analysis, r.position)) {
        Json item = {{"label", c.label},
                     {"kind", CompletionKindJson(c.kind)},
                     {"detail", c.detail},
                     {"textEdit", {{"range", RangeJson(c.edit)}, {"newText", c.label}}}};
        if (!c.documentation.empty())
            item["documentation"] = {{"kind", "markdown"}, {"value", c.documentation}};
        items.push_back(std::move(item));
    }
    Reply(id, {{"isIncomplete", false}, {"items", items}});
}

void Server::GotoDefinition(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    const std::optional<Location> definition = DefinitionAt(r.document, r.analysis, r.position);
    Reply(id, definition ? LocationJson(*definition) : Json());
}

void Server::References(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    // includeDeclaration defaults to true when the context or the flag is missing; a context that
    // is not an object throws and is answered as invalid params.
    const bool withDeclaration = params.value("context", Json::object()).value("includeDeclaration", true);
    const std::optional<std::vector<Location>> references =
        ReferencesAt(r.document, r.analysis, r.position, withDeclaration);
    // nullopt is answered as null, while an empty list is answered as an empty array.
    if (!references) {
        Reply(id, nullptr);
        return;
    }
    Json locations = Json::array();
    for (const Location& l : *references)
        locations.push_back(LocationJson(l));
    Reply(id, locations);
}

void Server::PrepareRename(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    const std::optional<RenameTarget> target = PrepareRenameAt(r.document, r.analysis, r.position);
    // When there is nothing to rename at the position, the answer is null.
    Reply(id, target ? Json{{"range", RangeJson(target->range)}, {"placeholder", target->placeholder}} : Json());
}

void Server::Rename(const Json& id, const Json& params)
{
    const Request r = RequestAt(params);
    // The new name is read only where there is a name to rename: the refusals of the place come
    // before any fault of the name.
    const bool renamable = PrepareRenameAt(r.document, r.analysis, r.position).has_value();
    // With nothing renamable, an empty name is passed, so RenameAt's refusal is answered even when
    // newName is missing.
    const RenameAnswer answer = RenameAt(r.document, r.analysis, r.position,
                                         renamable ? params.at("newName").get<std::string>() : std::string());
    if (!answer.refusal.empty()) {
        // A refusal becomes a failed request, not an empty edit.
        ReplyError(id, kRequestFailed, answer.refusal);
        return;
    }
    // The edits are grouped by uri into the changes map; when there are no edits, the answer still
    // holds an empty object.
    Json changes = Json::object();
    for (const auto& [uri, edits] : answer.changes)
        for (const TextEdit& e : edits)
            changes[uri].push_back({{"range", RangeJson(e.range)}, {"newText", e.newText}});
    Reply(id, {{"changes", changes}});
}

void Server::DocumentSymbols(const Json& id, const Json& params)
{
    // The outline needs no position, so it does not go through RequestAt.
    Document& document = m_workspace.Get(UriOf(params));
    Json outline = Json::array();
    for (const OutlineSymbol& s : Outline(document, m_workspace.AnalysisOf(document)))
        outline.push_back(OutlineJson(s));
    Reply(id, outline);
}

}  // namespace zolt::lsp
