#pragma once

#include <QString>

// Why a builder refused a field.
enum class ZVRuleProblem {
    None,
    Empty,          // nothing left once trimmed
    LineBreak,      // a line break inside a text that must stay on the rule's one line
    NotOneField,    // white space inside a text that must stay one field
    Quote,          // a double quote where the line could not carry one
    Comment,        // a word beginning "//" that the engine would take for a comment
    Spacing,        // tabs or runs of blanks that would read back as single spaces
    DirectionWord,  // "http-request" or "http-response" where the engine takes a direction word
    InvalidRegex,   // a regular expression that does not compile
    TooLong,        // longer than a field holds: it may have been cut
    Status,         // not a status code from 100 to 599
    Headers,        // not "Name: value" pieces joined by "|"
    Choice,         // not one of the offered choices
};

// What a rule builder answers: the exact line the engine receives, or the field at fault (one of
// the ZVRuleField names) with the problem, and no line. Pure; any thread.
struct ZVRuleBuild {
    QString line;
    QString fault;
    ZVRuleProblem problem = ZVRuleProblem::None;

    bool ok() const { return fault.isEmpty(); }
    static ZVRuleBuild built(QString line) { return {std::move(line), QString(), ZVRuleProblem::None}; }
    static ZVRuleBuild refused(QString field, ZVRuleProblem problem) { return {QString(), std::move(field), problem}; }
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
inline const QString host = QStringLiteral("host");
} // namespace ZVRuleField

// The engine reads a rule line as blank-separated fields in which double quotes group, and a
// field beginning "//" after the first ends the line as a comment; it trims every kind of white
// space (line breaks, no-break and ideographic spaces too) from the ends of what it is given.
// Texts that go into a line are checked against that reading, so that a built line reads back as
// it was typed.
namespace ZVRuleLine {

// The most characters a field takes. An editor holds one more, so that a text cut at its limit
// shows as too long instead of going out cut.
constexpr qsizetype kLongestText = 262143;
constexpr int kFieldCapacity = int(kLongestText) + 1;

// Space, tab, carriage return or line feed: what separates fields.
bool isBlank(QChar c);
// Every character that ends a line: CR, LF, VT, FF, NEL and the Unicode line and paragraph
// separators.
bool isLineBreak(QChar c);
// The text without the white space the engine trims at its ends.
QString trimmed(const QString& text);
// Text that stays one field, whole: not empty, no white space, no double quote, no leading "//".
bool isOneField(const QString& text);
// Why a text could not be one field of a line, or None.
ZVRuleProblem fieldProblem(const QString& text);
// Why a text could not be a whole entry of one line (a typed line, a host pattern), or None:
// empty, longer than a field takes, or with a line break.
ZVRuleProblem lineProblem(const QString& text);
// Why a text could not stand between a pair of double quotes on the line, or None: longer than a
// field takes, with a line break, or with a double quote.
ZVRuleProblem quotedProblem(const QString& text);
// Why a text written unquoted as the rest of a line (after the first field) would not read back
// as typed, or None: empty, on more than one line, with a word that begins a comment, or with
// tabs or runs of blanks outside quotes.
ZVRuleProblem restProblem(const QString& text);
// Whether a text written unquoted into a line holds a field that would begin a comment.
bool hasCommentField(const QString& text);
// Whether the engine would take the text, as the first field of a line, for a direction word.
bool isDirectionWord(const QString& text);
// The text without one pair of double quotes around it (only when it has at least two
// characters and begins and ends with one); any other text unchanged.
QString unquote(const QString& text);

} // namespace ZVRuleLine
