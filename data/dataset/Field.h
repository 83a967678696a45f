#pragma once
// Field objects of a dataset: one typed column of its current record.

#include "FieldType.h"

#include <QString>
#include <QVariant>
#include <cstdint>

class TADOQuery;

class TField
{
public:
    TField(TADOQuery *dataSet, QString fieldName, TFieldType type, int size);
    virtual ~TField() = default;
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    const QString &FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_type; }
    int Size() const { return m_size; } // characters for strings, 0 for integers
    TADOQuery *DataSet() const { return m_dataSet; }
    // Position in the dataset's field order (changes when the grid moves a column).
    int Index() const;

    // Reading works in every state: no current row (closed, empty) reads as null.
    bool IsNull() const;
    QVariant Value() const;         // null QVariant, qint32 or QString
    std::int32_t AsInteger() const; // 0 when null; a string field's text converted
    QString AsString() const;       // "" when null; integers in decimal
    QString DisplayText() const { return AsString(); }

    // Writing requires editing or inserting (throws "Q_Cadastro: Dataset not in edit or
    // insert mode" otherwise). Values are checked, never silently changed:
    //  - integer field from text: "" stores null; other text must be integer text, else
    //    EConvertError "'<text>' is not a valid integer value for field '<name>'";
    //  - string field: more than Size() characters, or a character outside the
    //    single-byte code page (Windows-1252), is refused with EConvertError.
    void setValue(const QVariant &value);
    void setAsInteger(std::int32_t value);
    void setAsString(const QString &text);
    void Clear(); // stores null

    // Whether `text` may be stored in this field as it is (no exception): used by the
    // controls to refuse input where it is typed.
    bool isAcceptableText(const QString &text) const;

private:
    TADOQuery *m_dataSet;
    QString m_fieldName;
    TFieldType m_type;
    int m_size;
};

class TIntegerField : public TField
{
public:
    TIntegerField(TADOQuery *dataSet, QString fieldName)
        : TField(dataSet, std::move(fieldName), TFieldType::Integer, 0)
    {
    }
};

class TStringField : public TField
{
public:
    TStringField(TADOQuery *dataSet, QString fieldName, int size)
        : TField(dataSet, std::move(fieldName), TFieldType::String, size)
    {
    }
};

// True when every character of `text` exists in Windows-1252.
bool isSingleByteText(QStringView text);
