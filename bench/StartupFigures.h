#pragma once
// Start-up to the first paint and quitting with the register loaded, each run in a
// process of its own (cadastro_startup_probe, cadastro_minimal_window).

#include "Options.h"

#include <QString>

namespace bench
{

// `large`: the size whose register is loaded before quitting; `workDir`: the children's
// settings and runtime folder.
void startupFigures(const Options &options, int large, const QString &workDir);

} // namespace bench
