#pragma once
// The program's texts in the desktop's language: the catalogue cadastro_<language>.qm
// for the system locale (LANG, LC_MESSAGES...), from the installed translations folder or,
// failing that, from the one built into the program; and beside it Qt's own catalogue
// (qtbase_<language>.qm from Qt's translations folder, Debian's qt6-translations-l10n),
// so that Qt's dialogs (the file dialog, its questions) speak the same language. English,
// the source language, needs no catalogue. Texts the forms show, the platform's dialog
// captions and buttons, and messages of a driver or server are never translated.

#include <QLocale>
#include <QString>
#include <QTranslator>
#include <memory>

namespace Translations
{

// The program's catalogue for `locale`; nullptr when there is none (English, or a
// language without a catalogue).
std::unique_ptr<QTranslator> load(const QLocale &locale = QLocale::system());

// Qt's own catalogue for `locale`, from `folder` (Qt's translations path when empty);
// nullptr when there is none.
std::unique_ptr<QTranslator> loadQt(const QLocale &locale = QLocale::system(), const QString &folder = {});

// Loads both catalogues for the desktop's locale into the running application (once).
void install();

} // namespace Translations
