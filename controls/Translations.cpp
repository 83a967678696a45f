#include "Translations.h"

#include <QCoreApplication>
#include <QString>

#ifndef CADASTRO_TRANSLATIONS_DIR
#define CADASTRO_TRANSLATIONS_DIR "/usr/share/cadastro/translations"
#endif

namespace Translations
{

std::unique_ptr<QTranslator> load(const QLocale &locale)
{
    auto translator = std::make_unique<QTranslator>();
    for (const QString &folder : {QStringLiteral(CADASTRO_TRANSLATIONS_DIR), QStringLiteral(":/i18n")})
        if (translator->load(locale, QStringLiteral("cadastro"), QStringLiteral("_"), folder))
            return translator;
    return nullptr;
}

void install()
{
    static std::unique_ptr<QTranslator> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = load();
    if (installed)
        QCoreApplication::installTranslator(installed.get());
}

} // namespace Translations
