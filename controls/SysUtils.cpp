/*
 * Abort throws EAbort; StrToInt returns parseIntegerText's value or throws EConvertError naming
 * the text.
 */
#include "SysUtils.h"

#include "IntegerText.h"

void Abort()
{
    throw EAbort();
}

std::int32_t StrToInt(const QString &text)
{
    if (const auto value = parseIntegerText(text))
        return *value;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
