#include "Utf8Locale.h"

#include <QLibraryInfo>
#include <QVersionNumber>
#include <array>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>

namespace
{

// The first Qt that switches a non-UTF-8 LC_CTYPE to UTF-8 when it starts.
bool qtSwitchesToUtf8()
{
    return QLibraryInfo::version() >= QVersionNumber(6, 5);
}

bool isUtf8(const char *codeset)
{
    return qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0;
}

// The UTF-8 locale Qt sets for the current LC_CTYPE: the same locale without its
// encoding and modifier, in UTF-8, then C.UTF-8 (C.utf8 on older C libraries). Leaves
// LC_CTYPE set to it; empty when the C library has none of them.
QByteArray setUtf8CharacterType()
{
    QByteArray sameLocale = std::setlocale(LC_CTYPE, nullptr);
    if (const qsizetype dot = sameLocale.indexOf('.'); dot != -1)
        sameLocale.truncate(dot);
    if (const qsizetype at = sameLocale.indexOf('@'); at != -1)
        sameLocale.truncate(at);
    const std::array<QByteArray, 3> candidates = {sameLocale + ".UTF-8", "C.UTF-8", "C.utf8"};
    for (const QByteArray &candidate : candidates) {
        if (const char *set = std::setlocale(LC_CTYPE, candidate.constData()))
            return set;
    }
    return {};
}

struct Category {
    int id;
    const char *name;
};

// Every category but LC_CTYPE, by the name of its environment variable.
constexpr std::array otherCategories = {
    Category{LC_COLLATE, "LC_COLLATE"},
    Category{LC_MONETARY, "LC_MONETARY"},
    Category{LC_NUMERIC, "LC_NUMERIC"},
    Category{LC_TIME, "LC_TIME"},
    Category{LC_MESSAGES, "LC_MESSAGES"},
    Category{LC_PAPER, "LC_PAPER"},
    Category{LC_NAME, "LC_NAME"},
    Category{LC_ADDRESS, "LC_ADDRESS"},
    Category{LC_TELEPHONE, "LC_TELEPHONE"},
    Category{LC_MEASUREMENT, "LC_MEASUREMENT"},
    Category{LC_IDENTIFICATION, "LC_IDENTIFICATION"},
};

// LC_ALL overrides every LC_* variable: its value moves to each other category, so that
// LC_CTYPE alone can change.
void spreadAllCategories()
{
    const char *all = std::getenv("LC_ALL");
    if (all == nullptr || *all == '\0')
        return;
    for (const Category &category : otherCategories)
        ::setenv(category.name, std::setlocale(category.id, nullptr), 1);
    ::unsetenv("LC_ALL");
}

} // namespace

QByteArray useUtf8CharacterTypeWhereQtWould()
{
    if (!qtSwitchesToUtf8())
        return {};
    // The locale the environment asks for, as QCoreApplication reads it.
    if (std::setlocale(LC_ALL, "") == nullptr || isUtf8(nl_langinfo(CODESET)))
        return {};
    const QByteArray utf8 = setUtf8CharacterType();
    if (utf8.isEmpty())
        return {};
    spreadAllCategories();
    ::setenv("LC_CTYPE", utf8.constData(), 1);
    return utf8;
}
