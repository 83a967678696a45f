#pragma once
// A value longer than an edit box or a grid cell can usefully show (a text that another
// tool wrote into the register, of any length) is shown cut: its first characters and an
// ellipsis. Laying out the whole of a text of millions of characters would take gigabytes
// and can crash the desk; the value itself stays whole in the dataset and on the server.

#include <QString>

namespace longtext
{

// Characters of a value a box or a cell shows before it is cut.
constexpr qsizetype shownLength = 1000;

// The start of a value as shown: with the ellipsis when the value was cut.
inline QString shown(QString start, bool cut)
{
    if (cut)
        start += QChar(0x2026);
    return start;
}

} // namespace longtext
