// The display's number texts: four or two upper-case hexadecimal digits out, and a field's text
// read back as a number.
//
// A field is read back by putting "$" (address field) or "$0" (data field) before its text and
// reading the whole as "$" followed by hexadecimal digits and nothing else. Anything else, a dot
// or nothing after the "$", is not a number; InvalidIntegerMessage() gives the error text.
//
//     const QString text = "$" + addressField->text();
//     if (const auto value = zolt::ParseHexText(text)) use(std::uint16_t(*value));
//     else zolt::ShowErrorBox(window, zolt::InvalidIntegerMessage(text));
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace zolt {

QString HexWord(std::uint16_t value);  // "00AF"
QString HexByte(std::uint8_t value);   // "0F"

// "$" followed by 1 to 8 digits 0-9, A-F; anything else gives no value.
std::optional<std::uint32_t> ParseHexText(QStringView text);

// "'<text>' is not a valid integer value"
QString InvalidIntegerMessage(const QString& text);

}  // namespace zolt
