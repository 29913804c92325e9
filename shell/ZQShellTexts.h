#pragma once

#include <QHash>
#include <QString>
#include <QTranslator>

// The shell's own texts (menu bar, connect and about windows) in the board's language. ZQLocalized
// asks the application's translators by English text; this one answers from the language's table,
// a JSON object of English text to translation in the program's resources ("lang/<code>.lang").
// A text the table lacks stays English, as a board text does. Main thread, at launch.
class ZQShellTexts final : public QTranslator {
    Q_OBJECT
public:
    // The table of a language code; empty for English and for a language without one.
    static QHash<QString, QString> table(const QString& code);
    // Installs the language's table on the application; null when it has none. The translator
    // belongs to the application.
    static ZQShellTexts* install(const QString& code);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

private:
    explicit ZQShellTexts(QHash<QString, QString> table, QObject* parent);
    QHash<QString, QString> m_table;
};
