#pragma once
// The settings only a PostgreSQL connection takes, read and checked as
// ConnectionSettings::load() reads the others (Settings.h): each leaves its value in the
// settings, or sets their `problem` when none was found before. They stay with the
// settings rather than beside the engine's login so that load() reports their problems
// at the same moment as every other setting's, without the settings reaching up to an
// engine.

#include "Settings.h"
#include "SettingsReader.h"

namespace PostgresSettingsChecks
{

// A server list names no empty host, and a port list has one port per host.
void checkServerList(const SettingsReader &reader, ConnectionSettings &settings);
// libpq's sslmode, one of its own words; an empty value leaves libpq's default.
void readSslMode(const SettingsReader &reader, ConnectionSettings &settings);
// libpq's sslrootcert: a file name, "~/" for the home folder.
void readSslRootCert(const SettingsReader &reader, ConnectionSettings &settings);
// libpq's require_auth list, or "any".
void readRequireAuth(const SettingsReader &reader, ConnectionSettings &settings);

} // namespace PostgresSettingsChecks
