// What went wrong with a file, for every program that reads or writes one: the step that failed,
// the system's error number and its text, and the file's name as the user typed it. Each program
// words its own message from these (the simulator's error box, the tools' one line on standard
// error); ShownName turns a name that is not valid UTF-8 into one that a terminal or a window can
// show, with U+FFFD for each byte that does not decode.
//
//     if (const zolt::FileError& e = read.error)
//         std::cerr << "zolt-asm: " << e.Message() << '\n';   // cannot open x.asm: No such file ...
#pragma once

#include <string>
#include <string_view>

namespace zolt {

struct FileError {
    // "open", "read", "create" or "write"; null when nothing went wrong.
    const char* action = nullptr;
    // The system's error number, or 0 where the reason is the library's own (kNotARegularFile).
    int number = 0;
    std::string reason;  // the system's text for number, or the library's own
    std::string path;    // the name as given (bytes)

    explicit operator bool() const { return action != nullptr; }
    // One line for a command-line tool: "cannot open PATH: REASON", PATH shown as ShownName.
    std::string Message() const;
};

// The reason given for something that exists but is neither a regular file nor a folder where
// only a regular file will do (a pipe, a device, a socket).
inline constexpr std::string_view kNotARegularFile = "Not a regular file";
// The reason given for a file that claims to be regular but whose read would wait for data that
// may never come (/proc/kmsg): it is refused, never waited on.
inline constexpr std::string_view kWouldWait = "Not a file that ends: reading it would wait";

// The error of `action` on path with the system's error number.
FileError SystemError(const char* action, std::string path, int number);
// The error of `action` on path with a reason of the library's own.
FileError OwnError(const char* action, std::string path, std::string reason);

// The name as valid UTF-8: each byte that does not begin or continue a valid sequence becomes
// U+FFFD. Valid UTF-8 comes back unchanged.
std::string ShownName(std::string_view name);

// The length of the valid UTF-8 sequence that starts at text[i] (1 to 4), or 0 when the byte
// there does not begin one (a stray continuation byte, an overlong form, a surrogate, a value
// past U+10FFFF, a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

}  // namespace zolt
