#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

// Posted on the default centre with no sender, always later on the main queue, once for each
// change of the language.
inline const QString ZVLocalizationDidChangeNotification =
    QStringLiteral("ZVLocalizationDidChangeNotification");

// The run-time string tables of the board: one JSON object per language ("<code>.lang") in the
// "BoardLang" folder beside the executable. Every lookup names a key and its English text, which
// is returned whenever the table has no usable entry, so the program is complete without tables.
// One table is cached at a time. Callable from any thread.
//
// A new text: call stringForKey("board.<key>", "English text") with both as string literals (or a
// {"board.<key>", "English text"} row in a table of texts), the key derived by ZVLocalizationKey,
// and add the key to every table in resources/BoardLang. The board tests find every such key in
// the source tree and check its derivation and its translations.
class ZVLocalization {
public:
    // "en", "zh", "ja", "ko", "de", "th", "ru", "fr", in this order.
    static QStringList supportedLanguages();
    // The supported code of a language identifier: its primary subtag, lower-cased, when
    // supported; "en" for anything else (unsupported, empty, not a string).
    static QString _normalized(const QVariant& value);

    static QString language();
    // Stores the normalized code; when it changed, posts ZVLocalizationDidChangeNotification
    // asynchronously on the main queue.
    static void setLanguage(const QString& identifier);

    // The first of the user's preferred languages whose primary subtag is supported, else "en".
    static QString systemLanguage();
    static QString systemLanguage(const QStringList& preferredLanguages);

    // The folder holding the table files; an empty path restores the default. Drops the cached
    // table.
    static void setBundleURL(const QString& folder);
    static QString defaultBundlePath();

    // The current language's text for `key`, else `english` (a null `english` gives a null text).
    static QString stringForKey(const QString& key, const QString& english);
    // The same for texts written in the source (keys are ASCII, English texts UTF-8).
    static QString text(const char* key, const char* english);

private:
    using Table = QHash<QString, QString>;
    // Reads and caches; the caller holds the lock.
    static const Table& _tableForLanguage(const QString& code);
};
