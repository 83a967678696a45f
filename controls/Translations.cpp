/*
 * Loads translation catalogues. load tries the installed folder and then the built-in resource,
 * while loadQt tries a single folder. install loads Qt's catalogue and then the program's,
 * installing each one it finds and keeping both alive in statics for the life of the program.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#ifndef CADASTRO_TRANSLATIONS_DIR
#define CADASTRO_TRANSLATIONS_DIR "/usr/share/cadastro/translations"
#endif

namespace Translations
{

std::unique_ptr<QTranslator> load(const QLocale &locale)
{
    auto translator = std::make_unique<QTranslator>();
    // The first folder holding a catalogue for the locale wins.
    for (const QString &folder : {QStringLiteral(CADASTRO_TRANSLATIONS_DIR), QStringLiteral(":/i18n")})
        if (translator->load(locale, QStringLiteral("cadastro"), QStringLiteral("_"), folder))
            return translator;
    return nullptr;
}

std::unique_ptr<QTranslator> loadQt(const QLocale &locale, const QString &folder)
{
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), where))
        return translator;
    return nullptr;
}

void install()
{
    static std::unique_ptr<QTranslator> qt;
    static std::unique_ptr<QTranslator> program;
    // Does nothing without an application object or once either catalogue has loaded, so a
    // language with no catalogue at all is tried again on each call.
    if (qt || program || !QCoreApplication::instance())
        return;
    // Installed last, the program's catalogue is asked first.
    qt = loadQt();
    if (qt)
        QCoreApplication::installTranslator(qt.get());
    program = load();
    if (program)
        QCoreApplication::installTranslator(program.get());
}

} // namespace Translations
