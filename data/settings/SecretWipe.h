#pragma once
// Copies of a secret (a password, a settings file that may hold one) overwritten before
// they are freed.

#include <QByteArray>
#include <QString>
#include <string>

// Overwrites the bytes of a copy of the password with zeros before it is freed, so that
// they do not stay behind in freed memory; a copy shared with another owner is only let
// go (its bytes belong to that owner). Empties the copy.
void wipe(QByteArray &copy) noexcept;
void wipe(QString &copy) noexcept;
void wipe(std::string &copy) noexcept;
