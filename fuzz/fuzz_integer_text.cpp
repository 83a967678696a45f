// Fuzzes the one rule by which text becomes a 32-bit integer. parseIntegerText and
// StrToInt are checked against a reference written here, straight from the rule:
//
//   optional leading blanks, an optional "+" or "-", then either decimal digits, or
//   hexadecimal digits (either letter case) after "$", "x", "X", "0x" or "0X"; nothing may
//   follow. A decimal value outside -2147483648..2147483647 fails; up to eight hexadecimal
//   digits are taken as the 32 bits of the value (eight F digits give -1), more fail; a
//   text of blanks only, a lone prefix, a trailing blank or any other character fails.
//
// The sign of a hexadecimal value negates its 32 bits (two's complement, modulo 2^32).

#include "IntegerText.h"
#include "SysUtils.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{

bool isDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int hexValue(char16_t c)
{
    if (isDecimalDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::optional<std::int32_t> reference(const std::u16string &s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    std::size_t prefix = 0;
    if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X'))
        prefix = 1;
    else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X'))
        prefix = 2;

    if (prefix > 0) {
        const std::size_t first = i + prefix;
        const std::size_t count = s.size() - first;
        if (count == 0 || count > 8)
            return std::nullopt;
        std::uint64_t bits = 0;
        for (std::size_t k = first; k < s.size(); ++k) {
            const int v = hexValue(s[k]);
            if (v < 0)
                return std::nullopt;
            bits = bits * 16 + static_cast<std::uint64_t>(v);
        }
        std::uint64_t value = negative ? (0x100000000ULL - bits) & 0xFFFFFFFFULL : bits;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    if (i == s.size())
        return std::nullopt;
    // Magnitude with saturation far above the 32-bit range.
    std::uint64_t magnitude = 0;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (!isDecimalDigit(s[k]))
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(s[k] - u'0');
        if (magnitude > 0xFFFFFFFFFFULL)
            magnitude = 0xFFFFFFFFFFULL;
    }
    if (negative ? magnitude > 2147483648ULL : magnitude > 2147483647ULL)
        return std::nullopt;
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(signedValue);
}

[[noreturn]] void mismatch(const QString &text, const char *what, long long got, long long expected)
{
    std::fprintf(stderr, "MISMATCH (%s) for \"%s\": got %lld, reference %lld\n", what,
                 text.toUtf8().constData(), got, expected);
    std::abort();
}

// Bytes to text: the first byte chooses Latin-1 (every ASCII character, one per byte) or
// UTF-16 (any code unit, surrogates and digits of other scripts included).
QString decode(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return QString();
    if (data[0] & 1) {
        QString text;
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text += QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        return text;
    }
    return QString::fromLatin1(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = decode(data, size);
    const std::optional<std::int32_t> expected = reference(text.toStdU16String());
    const std::optional<std::int32_t> parsed = parseIntegerText(text);
    if (parsed.has_value() != expected.has_value())
        mismatch(text, "accepted", parsed.has_value(), expected.has_value());
    if (parsed && *parsed != *expected)
        mismatch(text, "value", *parsed, *expected);

    try {
        const std::int32_t converted = StrToInt(text);
        if (!expected)
            mismatch(text, "StrToInt accepted", converted, 0);
        if (converted != *expected)
            mismatch(text, "StrToInt value", converted, *expected);
    } catch (const EConvertError &error) {
        if (expected)
            mismatch(text, "StrToInt refused", 0, *expected);
        if (error.Message() != QStringLiteral("'%1' is not a valid integer value").arg(text))
            mismatch(text, "StrToInt message", 0, 0);
    }
    return 0;
}
