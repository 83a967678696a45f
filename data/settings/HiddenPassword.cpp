/*
 * Hides a password in a message, both as typed and as its connection-string value.
 */
#include "HiddenPassword.h"

#include "ConnectionString.h"

QString withoutPassword(QString message, const QString &password)
{
    if (password.isEmpty())
        return message;
    const QString hidden = QStringLiteral("********");
    // The braced form goes first, so "{a;b}" loses its braces too rather than leaving
    // "{********}".
    message.replace(odbcAttributeValue(password), hidden);
    return message.replace(password, hidden);
}
