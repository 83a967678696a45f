/*
 * Reads and writes one column's value through its dataset's fieldValue and setFieldValue, and
 * decides what a value may be. Integer fields hold qint32 values. String fields take text of at
 * most their size in characters, made only of characters Windows-1252 can store. Input that fails
 * these checks throws EConvertError before the dataset is touched, so the stored value stays as it
 * was. setValue sends each variant type along one path: null clears, text goes through
 * setAsString, and integers go through a range check.
 */
#include "Field.h"

#include "ADOQuery.h"
#include "Exceptions.h"
#include "IntegerText.h"

#include <QCoreApplication>
#include <limits>

namespace
{

// The characters that Windows-1252 places at 0x80..0x9F.
constexpr char16_t kCp1252High[] = {
    u'\u20AC', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021', u'\u02C6', u'\u2030',
    u'\u0160', u'\u2039', u'\u0152', u'\u017D', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022',
    u'\u2013', u'\u2014', u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u017E', u'\u0178'};

// Code points below 0x80 and from 0xA0 to 0xFF are Windows-1252 characters as they stand. Code
// points from 0x80 to 0x9F are not, so a character there passes only if it is in the table. For
// example, U+00E9 is true and U+0100 is false.
bool isCp1252Char(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    for (char16_t h : kCp1252High)
        if (c == h)
            return true;
    return false;
}

// Char, Bool, Double and other types are not integers here, so setValue refuses them for an
// integer field.
bool isIntegerType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isTextType(const QVariant &value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

} // namespace

// Empty text counts as single-byte.
bool isSingleByteText(QStringView text)
{
    for (QChar c : text)
        if (!isCp1252Char(c.unicode()))
            return false;
    return true;
}

TField::TField(TADOQuery *dataSet, QString fieldName, TFieldType type, int size)
    : m_dataSet(dataSet), m_fieldName(std::move(fieldName)), m_type(type), m_size(size)
{
}

int TField::Index() const
{
    return m_dataSet->fieldIndex(this);
}

// An invalid variant and a null one both count as null.
bool TField::IsNull() const
{
    const QVariant v = Value();
    return !v.isValid() || v.isNull();
}

QVariant TField::Value() const
{
    return m_dataSet->fieldValue(this);
}

// A null value reads as 0 rather than throwing; a string field's text must parse as an integer or
// EConvertError is thrown.
std::int32_t TField::AsInteger() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return 0;
    if (m_type == TFieldType::Integer)
        return v.value<qint32>();
    const QString text = v.toString();
    const auto parsed = parseIntegerText(text);
    if (!parsed)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return *parsed;
}

QString TField::AsString() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull())
        return QString();
    if (m_type == TFieldType::Integer)
        return QString::number(v.value<qint32>());
    return v.toString();
}

// Runs the same checks as setAsString but reports instead of throwing. Empty text is acceptable
// for an integer field because storing it clears the field.
bool TField::isAcceptableText(const QString &text) const
{
    if (m_type == TFieldType::Integer)
        return text.isEmpty() || parseIntegerText(text).has_value();
    return text.size() <= m_size && isSingleByteText(text);
}

void TField::setAsInteger(std::int32_t value)
{
    // A string field receives the decimal text and its size limit. For example, -12345 in a field
    // of size 5 is 6 characters, so it throws.
    if (m_type == TFieldType::Integer)
        m_dataSet->setFieldValue(this, QVariant::fromValue<qint32>(value));
    else
        setAsString(QString::number(value));
}

void TField::setAsString(const QString &text)
{
    if (m_type == TFieldType::Integer) {
        // Empty text makes the field null, not 0.
        if (text.isEmpty()) {
            Clear();
            return;
        }
        const auto parsed = parseIntegerText(text);
        if (!parsed)
            throw EConvertError(
                QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, m_fieldName));
        m_dataSet->setFieldValue(this, QVariant::fromValue<qint32>(*parsed));
        return;
    }
    // Length is checked before characters, so text that is too long reports its length even when
    // it also holds a character that cannot be stored.
    if (text.size() > m_size)
        throw EConvertError(
            QCoreApplication::translate("TField",
                                        "The text for field '%1' is %2 characters long; it takes at most %3")
                .arg(m_fieldName)
                .arg(text.size())
                .arg(m_size));
    // The first character that cannot be stored is reported, its code written as four upper-case
    // hex digits, e.g. U+0100 as "0100".
    for (QChar c : text)
        if (!isCp1252Char(c.unicode()))
            throw EConvertError(
                QCoreApplication::translate(
                    "TField", "The character '%1' (U+%2) cannot be stored in field '%3': it is not a "
                              "Windows-1252 character")
                    .arg(QString(c), QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper(),
                         m_fieldName));
    m_dataSet->setFieldValue(this, QVariant::fromValue(text));
}

void TField::setValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        Clear();
        return;
    }
    // Strings and byte arrays go through setAsString for both field types, so an integer field
    // parses them.
    if (isTextType(value)) {
        setAsString(value.toString());
        return;
    }
    // A string field takes any other variant by its toString form, which is then checked for
    // length and characters.
    if (m_type == TFieldType::String) {
        setAsString(value.toString());
        return;
    }
    if (isIntegerType(value)) {
        bool ok = false;
        const qlonglong wide = value.toLongLong(&ok);
        // A ULongLong above the qint32 maximum is refused outright, without relying on how it
        // converts to a signed value.
        const bool unsignedTooBig = value.typeId() == QMetaType::ULongLong &&
                                    value.toULongLong() > quint64(std::numeric_limits<qint32>::max());
        // A LongLong of 3000000000 fails this range check and falls through to the error.
        if (ok && !unsignedTooBig && wide >= std::numeric_limits<qint32>::min() &&
            wide <= std::numeric_limits<qint32>::max()) {
            setAsInteger(static_cast<std::int32_t>(wide));
            return;
        }
    }
    // Reached for non-integer types on an integer field and for integers outside the qint32 range.
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                            .arg(value.toString(), m_fieldName));
}

void TField::Clear()
{
    // An invalid QVariant is how the dataset stores null.
    m_dataSet->setFieldValue(this, QVariant());
}
