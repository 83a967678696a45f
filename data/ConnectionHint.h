#pragma once
// What a user whose register cannot be reached at all needs to hear besides the driver's
// own message: where the settings live and how to choose another backend.

#include "Settings.h"

#include <QString>

// True when the message of a failed connection says that the ODBC driver named by the
// settings is not installed, or that no server answered at the configured address.
bool isUnreachableRegister(Backend backend, const QString &driverMessage);

// The driver's message, followed by one sentence naming the settings file and how to
// choose SQLite or another backend when the register is unreachable; otherwise unchanged.
QString withSettingsHint(Backend backend, const QString &driverMessage);
