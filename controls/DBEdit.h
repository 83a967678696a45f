#pragma once
// The bound edit box: shows one field of the current record and edits it.

#include <QLineEdit>
#include <QString>
#include <memory>

class TDataSource;
class TField;
class FieldEditLink;

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget *parent = nullptr);
    ~TDBEdit() override;

    TDataSource *DataSource() const;
    void setDataSource(TDataSource *source);
    QString DataField() const;
    void setDataField(const QString &fieldName);
    TEditCharCase CharCase() const { return m_charCase; }
    void setCharCase(TEditCharCase charCase);
    TField *Field() const; // nullptr while the dataset is closed or the field unknown

private:
    friend class FieldEditLink;
    std::unique_ptr<FieldEditLink> m_link;
    TEditCharCase m_charCase = TEditCharCase::ecNormal;
};
