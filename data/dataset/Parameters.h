#pragma once
// The query's named parameters, taken from its SQL text. Values are typed: qint32 for
// an integer parameter, QString for a text one; an unassigned parameter sends null.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class TParameter
{
public:
    explicit TParameter(QString name) : m_name(std::move(name)) {}
    const QString &Name() const { return m_name; }
    const QVariant &Value() const { return m_value; }
    void setValue(const QVariant &value) { m_value = value; }
    bool isAssigned() const { return m_value.isValid(); }

private:
    QString m_name;
    QVariant m_value;
};

class TParameters
{
public:
    void Clear() { m_params.clear(); }
    int Count() const { return static_cast<int>(m_params.size()); }
    TParameter &operator[](int i) { return m_params[i]; }
    const TParameter &operator[](int i) const { return m_params[i]; }
    TParameter *FindParam(const QString &name); // case-insensitive; nullptr when absent
    const TParameter *FindParam(const QString &name) const;
    // Throws EDatabaseError "Parameter '<name>' not found" when absent.
    TParameter &ParamByName(const QString &name);
    // Makes the list exactly `names`, keeping the value of each name that stays.
    void takeNames(const QStringList &names);

private:
    std::vector<TParameter> m_params;
};
