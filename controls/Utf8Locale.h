#pragma once
// The character type (LC_CTYPE) the program starts Qt with.
//
// Qt 6.5 and later work only in a UTF-8 LC_CTYPE: when the environment's locale uses
// another character encoding ("C", "pt_BR.ISO-8859-1"), QCoreApplication switches
// LC_CTYPE to the UTF-8 form of that locale, or to C.UTF-8, and says so in a four-line
// warning on standard error at every start. Qt 6.4 keeps the locale as it is.

#include <QByteArray>

// Makes, before the application object exists, the switch that the Qt in use would make
// itself, without its warning: LC_CTYPE in the environment, which Qt reads its locale
// from, names the UTF-8 locale Qt would choose (a LC_ALL is first spread over the other
// categories, which keep their value). Nothing changes under a Qt that keeps the locale,
// under a UTF-8 locale, or when no UTF-8 locale can be set. Returns the LC_CTYPE it set,
// or an empty array when it set none.
QByteArray useUtf8CharacterTypeWhereQtWould();
