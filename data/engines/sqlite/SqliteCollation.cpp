#include "SqliteCollation.h"

#include "Exceptions.h"
#include "SqliteRegisterUpgrade.h"

#include <QCoreApplication>
#include <algorithm>
#include <sqlite3.h>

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

} // namespace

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

void registerRegisterCollation(sqlite3 *db)
{
    if (db == nullptr)
        throw EDatabaseError(QCoreApplication::translate(
            "SqliteCollation", "The SQLite connection has no handle to register its collation on."));
    if (sqlite3_create_collation_v2(db, registerCollationName, SQLITE_UTF8, nullptr, compareCallback,
                                    nullptr) != SQLITE_OK)
        throw EDatabaseError(
            QCoreApplication::translate("SqliteCollation", "Cannot register the collation %1: %2")
                .arg(QLatin1String(registerCollationName), QString::fromUtf8(sqlite3_errmsg(db))));
    upgradeRegisterCollation(db);
}

QString withoutRegisterCollation(QString sqliteScript)
{
    return sqliteScript.remove(QStringLiteral(" COLLATE ") + QLatin1String(registerCollationName));
}
