#pragma once

#include <QString>

// What a rule builder answers: the exact line the engine receives, or the field at fault (one of
// the ZVRuleField names) and no line. Pure; any thread.
struct ZVRuleBuild {
    QString line;
    QString fault;

    bool ok() const { return fault.isEmpty(); }
    static ZVRuleBuild built(QString line) { return {std::move(line), QString()}; }
    static ZVRuleBuild refused(QString field) { return {QString(), std::move(field)}; }
};

// The names of the fields a builder can refuse.
namespace ZVRuleField {
inline const QString url = QStringLiteral("url");
inline const QString name = QStringLiteral("name");
inline const QString value = QStringLiteral("value");
inline const QString regex = QStringLiteral("regex");
inline const QString target = QStringLiteral("target");
inline const QString type = QStringLiteral("type");
inline const QString body = QStringLiteral("body");
inline const QString status = QStringLiteral("status");
inline const QString headers = QStringLiteral("headers");
inline const QString pattern = QStringLiteral("pattern");
inline const QString replacement = QStringLiteral("replacement");
inline const QString line = QStringLiteral("line");
} // namespace ZVRuleField

// The engine reads a rule line as blank-separated fields in which double quotes group, and a
// field beginning "//" after the first ends the line as a comment. Texts that go into a line
// unquoted are checked against that reading, so that a built line reads back as it was typed.
namespace ZVRuleLine {

// Space, tab, carriage return or line feed: what separates fields.
bool isBlank(QChar c);
// Text that stays one field, whole: not empty, no blank, no double quote, no leading "//".
bool isOneField(const QString& text);
// Whether a text written unquoted into a line holds a field that would begin a comment.
bool hasCommentField(const QString& text);
// The text without one pair of double quotes around it (only when it has at least two
// characters and begins and ends with one); any other text unchanged.
QString unquote(const QString& text);

} // namespace ZVRuleLine
