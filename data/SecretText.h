#pragma once
// A message that reaches the user never carries the password, even if a driver echoes it.

#include <QString>

QString withoutPassword(QString message, const QString &password);
