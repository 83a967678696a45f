#pragma once
// Refresh of the open register against opening it anew, and the Post of an edited row and
// of a new row, on one engine at one size.

#include "Connections.h"
#include "Options.h"

namespace bench
{

void refreshPostFigures(const Options &options, const Engine &engine, int n, bool largest);

} // namespace bench
