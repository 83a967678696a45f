#pragma once
// A message that reaches the user never carries the password, even if a driver echoes it.

#include "SecretWipe.h"

#include <QString>

// `message` with every occurrence of `password` (as typed, and as an ODBC attribute value)
// replaced by asterisks.
QString withoutPassword(QString message, const QString &password);
