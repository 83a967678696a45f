#pragma once
// Moves and the grid: Last, Next and a repaint of the grid bound to the register, at the
// smallest size against the largest (SQLite, offscreen).

#include "Options.h"

namespace bench
{

void gridFigures(const Options &options, int small, int large);

} // namespace bench
