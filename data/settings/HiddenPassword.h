#pragma once
// A message that reaches the user never carries the password, even if a driver echoes it.

#include <QByteArray>
#include <QString>
#include <string>

// `message` with every occurrence of `password` (as typed, and as an ODBC attribute value)
// replaced by asterisks.
QString withoutPassword(QString message, const QString &password);

// Overwrites the bytes of a copy of the password with zeros before it is freed, so that
// they do not stay behind in freed memory; a copy shared with another owner is only let
// go (its bytes belong to that owner). Empties the copy.
void wipe(QByteArray &copy) noexcept;
void wipe(QString &copy) noexcept;
void wipe(std::string &copy) noexcept;
