#include "hex_field.h"

namespace zolt {

QString HexWord(std::uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

QString HexByte(std::uint8_t value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

std::optional<std::uint32_t> ParseHexText(QStringView text)
{
    // Eight digits at most: the value must fit the 32 bits it is read into.
    if (text.size() < 2 || text.size() > 9 || text[0] != QLatin1Char('$'))
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : text.mid(1)) {
        const char16_t u = c.unicode();
        std::uint32_t digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

QString InvalidIntegerMessage(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

}  // namespace zolt
