/*
 * Converts text to a 32-bit integer by two paths: parseIntegerText skips leading spaces and one
 * sign, then passes the rest to parseDecimal, or to parseHexBits after a hexadecimal prefix. Each
 * helper returns nothing on empty input or a stray character, so any trailing character refuses
 * the whole text.
 */
#include "IntegerText.h"

namespace
{

int hexDigitValue(QChar c)
{
    // Only ASCII digits and letters count; -1 marks any other character, which callers take as a
    // refusal.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Length of a hexadecimal prefix at the start of `text` ("$", "x", "X", "0x", "0X"), or 0.
qsizetype hexPrefixLength(QStringView text)
{
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X'))
        return 1;
    if (text.startsWith(u"0x") || text.startsWith(u"0X"))
        return 2;
    return 0;
}

std::optional<std::uint32_t> parseHexBits(QStringView digits)
{
    // More than eight digits cannot fit 32 bits; eight always fit, so the shift below never loses
    // bits.
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t bits = 0;
    for (QChar c : digits) {
        const int v = hexDigitValue(c);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 4) | static_cast<std::uint32_t>(v);
    }
    return bits;
}

std::optional<std::int32_t> parseDecimal(QStringView digits, bool negative)
{
    if (digits.isEmpty())
        return std::nullopt;
    // The magnitude is checked in 64 bits before negation, so "-2147483648" is accepted and
    // "2147483648" is refused.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (QChar c : digits) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

std::optional<std::int32_t> parseIntegerText(QStringView text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    const QStringView rest = text.mid(pos);
    const qsizetype prefix = hexPrefixLength(rest);
    if (prefix == 0)
        return parseDecimal(rest, negative);
    const auto bits = parseHexBits(rest.mid(prefix));
    if (!bits)
        return std::nullopt;
    // Negation wraps in unsigned arithmetic: "-$1" gives 0xFFFFFFFF, read as -1, and "$80000000"
    // gives the lowest 32-bit value.
    const std::uint32_t value = negative ? (0u - *bits) : *bits;
    return static_cast<std::int32_t>(value);
}
