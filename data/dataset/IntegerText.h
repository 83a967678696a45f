#pragma once
// The one rule by which text becomes a 32-bit integer: optional leading blanks, an
// optional "+" or "-", then decimal digits, or hexadecimal digits (either case) after
// "$", "x", "X", "0x" or "0X"; nothing may follow. Decimal values must lie within the
// 32-bit range; up to eight hexadecimal digits are taken as the value's 32 bits.

#include <QStringView>
#include <cstdint>
#include <optional>

std::optional<std::int32_t> parseIntegerText(QStringView text);
