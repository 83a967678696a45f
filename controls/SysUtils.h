#pragma once
// The silent stop and the text-to-integer conversion.

#include "Exceptions.h"

#include <QString>
#include <cstdint>

[[noreturn]] void Abort();

// Converts integer text (see IntegerText.h); otherwise throws EConvertError
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString &text);
