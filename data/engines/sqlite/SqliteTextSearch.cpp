#include "SqliteTextSearch.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <sqlite3.h>
#include <string>

namespace
{

constexpr char32_t badByte = 0x110000; // past Unicode: a byte that starts no UTF-8 character

// The next character of UTF-8 text, moving `at` past it. A byte that is not valid UTF-8
// stands for itself (above every character), so any text still compares consistently.
char32_t nextCharacter(std::string_view text, std::size_t &at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) {
        ++at;
        return badByte + lead;
    }
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return badByte + lead;
        }
        c = (c << 6) | (next & 0x3F);
    }
    at += length;
    return c;
}

// A Windows-1252 capital letter as its small letter; any other character as it is.
char32_t smallLetter(char32_t c)
{
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    switch (c) {
    case 0x160: // Š
    case 0x152: // Œ
    case 0x17D: // Ž
        return c + 1;
    case 0x178: // Ÿ
        return 0xFF;
    default:
        return c;
    }
}

// Where the comparison starts: bytes that both texts share at their start are equal
// whatever they encode, up to the character in which the texts first differ (as when a
// search text is typed as the form stores it, in capitals).
std::size_t firstDifferentCharacter(std::string_view left, std::string_view right)
{
    const auto continues = [](std::string_view text, std::size_t at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    std::size_t at = static_cast<std::size_t>(std::ranges::mismatch(left, right).in1 - left.begin());
    while (at > 0 && (continues(left, at) || continues(right, at)))
        --at;
    return at;
}

int compareCallback(void *, int leftLength, const void *left, int rightLength, const void *right)
{
    return compareRegisterText({static_cast<const char *>(left), static_cast<std::size_t>(leftLength)},
                               {static_cast<const char *>(right), static_cast<std::size_t>(rightLength)});
}

// How many letters outside ASCII with another case the ranges of a SQLite search tell
// apart, and so how many ranges there are (each such letter in either case).
constexpr int casedLettersVaried = 3;
constexpr int searchRanges = 1 << casedLettersVaried;

// A Windows-1252 small letter as its capital letter; any other character as it is.
char32_t capitalLetter(char32_t c)
{
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 0x20;
    switch (c) {
    case 0x161: // š
    case 0x153: // œ
    case 0x17E: // ž
        return c - 1;
    case 0xFF: // ÿ
        return 0x178;
    default:
        return c;
    }
}

void appendUtf8(std::string &text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Where, by SQLite's built-in NOCASE (which folds A-Z only), every text equal to `text`
// without regard to case starts: one of searchRanges starts, chosen by `variant`. A start
// runs up to the letter outside ASCII that has another case after the first
// casedLettersVaried of them; bit i of `variant` puts the i-th of those in capitals (0:
// small letters). A text with fewer such letters has fewer distinct starts (the others
// repeat them).
std::string searchStart(std::string_view text, int variant)
{
    std::string start;
    int varied = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t from = at;
        const char32_t c = nextCharacter(text, at);
        const bool hasOtherCase = c >= 0x80 && (smallLetter(c) != c || capitalLetter(c) != c);
        if (!hasOtherCase) {
            start.append(text.substr(from, at - from));
        } else if (varied < casedLettersVaried) {
            appendUtf8(start, (variant >> varied) & 1 ? capitalLetter(c) : smallLetter(c));
            ++varied;
        } else {
            break;
        }
    }
    return start;
}

std::string_view textOf(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return {text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

void resultText(sqlite3_context *context, const std::string &text)
{
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// cadastro_search_from(text, variant): the lowest text, by NOCASE, of one of the
// searchRanges ranges that hold every text equal to `text` without regard to case.
void searchFrom(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    resultText(context, searchStart(textOf(arguments[0]), sqlite3_value_int(arguments[1])));
}

// cadastro_search_to(text, variant): above every text, by NOCASE, of that range (its
// start followed by the byte 0xFF, which no UTF-8 text holds).
void searchTo(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    resultText(context, searchStart(textOf(arguments[0]), sqlite3_value_int(arguments[1])) + '\xFF');
}

} // namespace

QString sqliteCaseInsensitiveComparison(const QString &column, int parameter)
{
    QStringList ranges;
    for (int variant = 0; variant < searchRanges; ++variant)
        ranges << QStringLiteral("%1 COLLATE NOCASE BETWEEN cadastro_search_from(?%2, %3) AND "
                                 "cadastro_search_to(?%2, %3)")
                      .arg(column)
                      .arg(parameter)
                      .arg(variant);
    // The comparison first: where no index serves the ranges, a row that does not match
    // costs one comparison.
    return QStringLiteral("(%1 = ?%2 COLLATE %3 AND (%4))")
        .arg(column)
        .arg(parameter)
        .arg(QLatin1String(textSearchCollationName), ranges.join(QStringLiteral(" OR ")));
}

int compareRegisterText(std::string_view left, std::string_view right)
{
    std::size_t l = firstDifferentCharacter(left, right);
    std::size_t r = l;
    while (l < left.size() && r < right.size()) {
        const char32_t a = smallLetter(nextCharacter(left, l));
        const char32_t b = smallLetter(nextCharacter(right, r));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (l < left.size())
        return 1;
    return r < right.size() ? -1 : 0;
}

void registerTextSearch(sqlite3 *db)
{
    if (db == nullptr)
        throw EDatabaseError(QCoreApplication::translate(
            "TextSearch", "The SQLite connection has no handle to register its collation on."));
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    if (sqlite3_create_collation_v2(db, textSearchCollationName, SQLITE_UTF8, nullptr, compareCallback,
                                    nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db, "cadastro_search_from", 2, flags, nullptr, searchFrom, nullptr,
                                   nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db, "cadastro_search_to", 2, flags, nullptr, searchTo, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        throw EDatabaseError(QCoreApplication::translate(
                                 "TextSearch", "Cannot register the text search on the SQLite connection: %1")
                                 .arg(QString::fromUtf8(sqlite3_errmsg(db))));
}
