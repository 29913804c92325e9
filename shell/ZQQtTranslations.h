#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

// Qt's own texts (file dialogs, a text field's edit menu, standard buttons) in the language the
// board speaks: Qt's translation catalogue for the user's preferred language of that code, from
// the system's Qt translations folder. Main thread, at launch.
class ZQQtTranslations {
public:
    // The locale name whose catalogue to load for board language `code`: the first preferred
    // language with that primary subtag ("zh-Hant-TW" for "zh"), else the code itself; empty for
    // English, which is Qt's own language.
    static QString localeName(const QString& code, const QStringList& preferredLanguages);

    // Installs the catalogue on the application; null when there is none for the language.
    // The translator belongs to the application.
    static QTranslator* install(const QString& code, const QStringList& preferredLanguages,
                                const QString& folder);
    static QString systemFolder();
};
