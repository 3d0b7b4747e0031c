#include "hex_field.h"

namespace zolt {

namespace {

// `digits` upper-case hexadecimal digits of `value`, leading zeros kept: one allocation, no locale.
QString HexDigits(unsigned value, int digits)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    QString text(digits, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[i] = kDigits[value & 0xF];
    return text;
}

}  // namespace

QString HexWord(std::uint16_t value) { return HexDigits(value, 4); }

QString HexByte(std::uint8_t value) { return HexDigits(value, 2); }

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
