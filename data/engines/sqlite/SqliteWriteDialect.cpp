/*
 * A text read from bytes that are not UTF-8 is matched either as UTF-8 or as the original bytes
 * cast to text. Any other value uses the base comparison.
 */
#include "SqliteWriteDialect.h"

QString SqliteWriteDialect::comparison(const QString &quotedColumn, const QVariant &asRead,
                                       QVariantList &values) const
{
    const auto legacy = asRead.typeId() == QMetaType::QString ? m_legacyTexts.constFind(asRead.toString())
                                                              : m_legacyTexts.constEnd();
    if (legacy == m_legacyTexts.constEnd())
        return WriteDialect::comparison(quotedColumn, asRead, values);
    values << asRead << *legacy;
    return quotedColumn + QStringLiteral(" IN (?, CAST(? AS TEXT))");
}
