/*
 * Declares the factory that builds the PostgreSQL engine for one database.
 */
#pragma once
// The PostgreSQL engine.

#include "Engine.h"
#include "Settings.h"

#include <memory>

std::unique_ptr<Engine> makePostgresEngine(const ConnectionSettings &settings, const QString &databaseName);
