#pragma once
// The search grid's column widths, kept between runs in the user's state folder
// ($XDG_STATE_HOME/cadastro/search-grid.ini; ~/.local/state when the variable is unset):
// the desk's own state, apart from the settings file an administrator writes. Widths are
// kept by field name. A missing, damaged or oversized file is ignored, as is any width
// that is not a plain number of pixels in a sensible range.

#include <QHash>
#include <QString>

namespace GridWidthsFile
{

using Widths = QHash<QString, int>;

QString path();
Widths load();
// Writes the widths; a state file that cannot be written is only logged (the desk's work
// does not depend on it).
void save(const Widths &widths);

} // namespace GridWidthsFile
