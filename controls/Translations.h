#pragma once
// The program's own texts in the desktop's language: the catalogue cadastro_<language>.qm
// for the system locale (LANG, LC_MESSAGES...), from the installed translations folder or,
// failing that, from the one built into the program. English, the source language, needs
// no catalogue. Texts the forms show, the platform's dialog captions and buttons, and
// messages of a driver or server are never translated.

#include <QLocale>
#include <QTranslator>
#include <memory>

namespace Translations
{

// The catalogue for `locale`; nullptr when there is none (English, or a language
// without a catalogue).
std::unique_ptr<QTranslator> load(const QLocale &locale = QLocale::system());

// Loads the catalogue for the desktop's locale into the running application (once).
void install();

} // namespace Translations
