/*
 * Replaces the password in a message with eight asterisks, both in its plain form and in its ODBC
 * attribute form.
 */
#include "SecretText.h"

#include "ConnectionString.h"

QString withoutPassword(QString message, const QString &password)
{
    static const QString hidden = QStringLiteral("********");
    if (password.isEmpty())
        return message;
    message.replace(odbcAttributeValue(password), hidden);
    return message.replace(password, hidden);
}
