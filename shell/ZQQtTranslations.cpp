/*
 * Chooses the locale for Qt's own translation catalogue from the board's language code and the
 * user's preferred languages, then loads that catalogue from a folder and installs it on the
 * application. English produces no translator.
 */
#include "shell/ZQQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString ZQQtTranslations::localeName(const QString& code, const QStringList& preferredLanguages)
{
    if (code.isEmpty() || code == QStringLiteral("en"))
        return QString();
    for (const QString& identifier : preferredLanguages) {
        // The primary subtag, lowercased, for either separator style: "zh-Hant-TW" and "zh_TW"
        // both give "zh". It is compared with `code` as given.
        const QString primary = identifier.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
        if (primary == code)
            return identifier;
    }
    return code;
}

QTranslator* ZQQtTranslations::install(const QString& code, const QStringList& preferredLanguages,
                                       const QString& folder)
{
    const QString name = localeName(code, preferredLanguages);
    if (name.isEmpty())
        return nullptr;
    // Parented to the application so that it lives as long as the application does. It is deleted
    // at once when loading or installing fails, so a failed call leaves nothing installed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt" pulls in the base, multimedia and other modules' catalogues; the load tries the
    // locale's fallbacks (zh_TW before zh).
    if (!translator->load(QLocale(name), QStringLiteral("qt"), QStringLiteral("_"), folder)
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

QString ZQQtTranslations::systemFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}
