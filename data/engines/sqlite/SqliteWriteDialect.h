#pragma once
// How the SQLite engine spells a write (WriteSql.h): names between double quotes, and a
// row read from texts that are not UTF-8 (a legacy import) found by the bytes the file
// holds: "column IN (?, CAST(? AS TEXT))", the text as UTF-8 or as the bytes read.

#include "RowLoader.h"
#include "WriteSql.h"

class SqliteWriteDialect final : public QuotingDialect
{
public:
    // `legacyTexts`: the texts read so far that are not UTF-8; held by reference.
    explicit SqliteWriteDialect(const rowload::LegacyTexts &legacyTexts)
        : QuotingDialect(QStringLiteral("\"")), m_legacyTexts(legacyTexts)
    {
    }
    QString comparison(const QString &quotedColumn, const QVariant &asRead,
                       QVariantList &values) const override;

private:
    const rowload::LegacyTexts &m_legacyTexts;
};
