/*
 * Holds the process-wide language and one cached string table in a single mutex-guarded State.
 * setLanguage reduces an identifier to a supported code and, only on a change, posts a
 * notification on the main queue after releasing the lock. stringForKey takes the lock, gets the
 * current language's table from _tableForLanguage, which reads "<root>/<code>.lang" when the cache
 * holds another language, and falls back to the caller's English text. setBundleURL empties the
 * cache, so the next lookup reads from the new folder.
 */
#include "engine/localization/ZVLocalization.h"

#include "platform/NotificationCenter.h"
#include "platform/Queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <mutex>

namespace {

struct State {
    std::mutex mutex;
    QString language = QStringLiteral("en");
    QString root;                // empty: the default folder
    // Tells "nothing cached" apart from a cached empty table, which is what an unreadable file
    // leaves behind.
    bool hasTable = false;
    QHash<QString, QString> table;
    QString tableLanguage;
};

State& state()
{
    static State s;
    return s;
}

// Cuts at the first '-' or '_' and lower-cases: "zh-Hant_TW" gives "zh", "EN_us" gives "en".
QString primarySubtag(const QString& identifier)
{
    qsizetype end = identifier.size();
    for (qsizetype i = 0; i < identifier.size(); ++i) {
        if (identifier.at(i) == u'-' || identifier.at(i) == u'_') {
            end = i;
            break;
        }
    }
    return identifier.left(end).toLower();
}

} // namespace

QStringList ZVLocalization::supportedLanguages()
{
    return {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("ko"),
            QStringLiteral("de"), QStringLiteral("th"), QStringLiteral("ru"), QStringLiteral("fr")};
}

QString ZVLocalization::_normalized(const QVariant& value)
{
    // Only a QString variant is read; a number or byte-array variant gives "en".
    if (value.metaType().id() != QMetaType::QString)
        return QStringLiteral("en");
    const QString primary = primarySubtag(value.toString());
    // "pt-BR" reduces to "pt", which is not supported, so it gives "en".
    if (primary.isEmpty() || !supportedLanguages().contains(primary))
        return QStringLiteral("en");
    return primary;
}

QString ZVLocalization::language()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.language;
}

void ZVLocalization::setLanguage(const QString& identifier)
{
    const QString code = _normalized(identifier);
    bool changed = false;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // The normalized codes are compared, so "de-DE" followed by "de_AT" posts no second
        // notification.
        changed = s.language != code;
        s.language = code;
    }
    // Never posted under the lock: observers may fetch texts.
    if (changed) {
        zd::Queue::main()->async(
            [] { zd::NotificationCenter::defaultCenter().post(ZVLocalizationDidChangeNotification); });
    }
}

QString ZVLocalization::systemLanguage()
{
    return systemLanguage(QLocale::system().uiLanguages());
}

QString ZVLocalization::systemLanguage(const QStringList& preferredLanguages)
{
    for (const QString& identifier : preferredLanguages) {
        // Equal only for a supported identifier, because an unsupported one normalizes to "en":
        // ["pt-BR", "de-DE"] gives "de".
        if (_normalized(identifier) == primarySubtag(identifier))
            return primarySubtag(identifier);
    }
    return QStringLiteral("en");
}

void ZVLocalization::setBundleURL(const QString& folder)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.root = folder;
    s.hasTable = false;
    s.table.clear();
    s.tableLanguage.clear();
}

QString ZVLocalization::defaultBundlePath()
{
    // Installed beside the program, as the build tree lays it out.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QDir::currentPath();
    return dir + QStringLiteral("/BoardLang");
}

const ZVLocalization::Table& ZVLocalization::_tableForLanguage(const QString& code)
{
    State& s = state();
    // Cache hit only when the cached table is for this same language code.
    if (s.hasTable && s.tableLanguage == code)
        return s.table;

    const QString root = s.root.isEmpty() ? defaultBundlePath() : s.root;
    Table table;
    QFile file(root + u'/' + code + QStringLiteral(".lang"));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (doc.isObject()) {
            const QJsonObject object = doc.object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                // Non-string and empty values are dropped, so lookups fall back to the English
                // text and never yield a blank.
                if (it.value().isString() && !it.value().toString().isEmpty())
                    table.insert(it.key(), it.value().toString());
            }
        }
    }
    // An unreadable or invalid file is cached as an empty table so it is not read again.
    s.table = std::move(table);
    s.tableLanguage = code;
    s.hasTable = true;
    return s.table;
}

QString ZVLocalization::text(const char* key, const char* english)
{
    return stringForKey(QString::fromLatin1(key), QString::fromUtf8(english));
}

QString ZVLocalization::stringForKey(const QString& key, const QString& english)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The table is a reference into the shared State, so the entry is copied out while the lock is
    // still held.
    const Table& table = _tableForLanguage(s.language);
    const auto it = table.constFind(key);
    return it != table.constEnd() ? *it : english;
}
