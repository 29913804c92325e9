/*
 * A QTranslator that serves the shell's own texts from a per-language JSON table in the program's
 * resources. table() builds the map, install() wraps the map in a translator on the application,
 * and translate() answers only for the shell's text context. All other lookups fall through to the
 * other installed translators.
 */
#include "shell/ZQShellTexts.h"

#include "shell/ZQText.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

QHash<QString, QString> ZQShellTexts::table(const QString& code)
{
    QHash<QString, QString> table;
    if (code.isEmpty() || code == QStringLiteral("en"))
        return table;
    QFile file(QStringLiteral(":/ZeltoDashboard/lang/") + code + QStringLiteral(".lang"));
    // A missing resource gives an empty table, and install() then installs nothing. An invalid
    // JSON document also gives an empty table, because its object() is empty.
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // An empty entry would blank the text out: the English text stands instead.
        if (it.value().isString() && !it.value().toString().isEmpty())
            table.insert(it.key(), it.value().toString());
    }
    return table;
}

ZQShellTexts* ZQShellTexts::install(const QString& code)
{
    QHash<QString, QString> texts = table(code);
    if (texts.isEmpty())
        return nullptr;
    auto* translator = new ZQShellTexts(std::move(texts), QCoreApplication::instance());
    if (!QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

ZQShellTexts::ZQShellTexts(QHash<QString, QString> table, QObject* parent)
    : QTranslator(parent), m_table(std::move(table))
{
}

QString ZQShellTexts::translate(const char* context, const char* sourceText, const char*, int) const
{
    // Qt's own texts go on to Qt's catalogue.
    if (!context || !sourceText || std::strcmp(context, kZQTextContext) != 0)
        return QString();
    // A key that is not in the table yields an empty string, which Qt treats as no translation, so
    // the English text stands. The disambiguation and plural count are ignored.
    return m_table.value(QString::fromUtf8(sourceText));
}

bool ZQShellTexts::isEmpty() const
{
    return m_table.isEmpty();
}
