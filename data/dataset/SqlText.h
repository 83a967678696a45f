#pragma once
// Named parameters in SQL text: ":name" outside quotes and comments ("::" is not one).

#include <QString>
#include <QStringList>

struct PositionalSql {
    QString text;               // the SQL with each ":name" replaced by "?"
    QStringList parameterOrder; // the name of each "?", in order (a name may repeat)
};

// Distinct parameter names in order of first appearance.
QStringList parameterNames(const QString &sql);
PositionalSql toPositional(const QString &sql);
