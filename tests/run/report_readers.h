// Other programs' reading of the grader's reports, for the tests: a shell command's status and
// output, junitparser's view of a JUnit file, jsonschema's verdict on a JSON file, and the
// decoding of the reports' name escape (\xHH) back to bytes.
#pragma once

#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace zolt::run::readers {

inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The exit status of `command` run by sh, its standard output in output.
inline int Status(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int raw = ::pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

inline std::string Checker() { return std::string("/usr/bin/python3 ") + Quoted(ZOLT_REPORT_CHECK); }

// What junitparser reads of the file (see report_check.py); null when it cannot read it.
inline nlohmann::json JUnit(const std::string& path)
{
    std::string text;
    if (Status(Checker() + " junit " + Quoted(path) + " 2>&1", &text) != 0) {
        ADD_FAILURE() << "junitparser: " << text;
        return nullptr;
    }
    return nlohmann::json::parse(text);
}

// "" when the JSON file holds to the schema (a file in tests/run/schemas), else the reason.
inline std::string SchemaProblem(const std::string& schema, const std::string& path)
{
    std::string text;
    const int status =
        Status(Checker() + " schema " + Quoted(std::string(ZOLT_SCHEMAS) + "/" + schema) + " " + Quoted(path) + " 2>&1", &text);
    return status == 0 ? "" : text.empty() ? "status " + std::to_string(status) : text;
}

// The bytes a report's name stands for: each \xHH the byte HH.
inline std::string Unescaped(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

}  // namespace zolt::run::readers
