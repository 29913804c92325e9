/*
 * Checks texts against how the engine reads a rule line, so that each builder can refuse, with a
 * ZVRuleProblem, a field that would not read back as typed. fieldProblem runs quotedProblem first,
 * so length, line breaks and quotes are reported before blanks or a leading "//". restProblem
 * builds on lineProblem, hasCommentField and the shared tokenizer.
 */
#include "engine/rules/ZVRuleLine.h"

#include "engine/util/ZVUtils.h"

#include <algorithm>

namespace ZVRuleLine {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool isLineBreak(QChar c)
{
    // Includes NEL and the Unicode separators as well as ASCII CR, LF, VT and FF, so text pasted
    // from other sources cannot split a line.
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

QString trimmed(const QString& text)
{
    // QChar::isSpace is the engine's own notion of white space.
    return text.trimmed();
}

bool isOneField(const QString& text)
{
    return fieldProblem(text) == ZVRuleProblem::None;
}

ZVRuleProblem fieldProblem(const QString& text)
{
    // Empty is reported before everything else, so "" gives Empty and never NotOneField.
    if (text.isEmpty())
        return ZVRuleProblem::Empty;
    if (const ZVRuleProblem problem = quotedProblem(text); problem != ZVRuleProblem::None)
        return problem;
    // Any white space: the engine's reader splits at more than the tokenizer's four blanks.
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return ZVRuleProblem::NotOneField;
    // Reached only once the text has no white space, so "//x" as a whole field is a comment.
    if (text.startsWith(QStringLiteral("//")))
        return ZVRuleProblem::Comment;
    return ZVRuleProblem::None;
}

ZVRuleProblem lineProblem(const QString& text)
{
    if (text.isEmpty())
        return ZVRuleProblem::Empty;
    if (text.size() > kLongestText)
        return ZVRuleProblem::TooLong;
    if (std::any_of(text.begin(), text.end(), isLineBreak))
        return ZVRuleProblem::LineBreak;
    return ZVRuleProblem::None;
}

ZVRuleProblem quotedProblem(const QString& text)
{
    if (text.size() > kLongestText)
        return ZVRuleProblem::TooLong;
    if (std::any_of(text.begin(), text.end(), isLineBreak))
        return ZVRuleProblem::LineBreak;
    if (text.contains(u'"'))
        return ZVRuleProblem::Quote;
    return ZVRuleProblem::None;
}

ZVRuleProblem restProblem(const QString& text)
{
    if (const ZVRuleProblem problem = lineProblem(text); problem != ZVRuleProblem::None)
        return problem;
    if (hasCommentField(text))
        return ZVRuleProblem::Comment;
    // A reader joins the fields of the rest with single spaces.
    if (ZVUtils::tokenizeRuleLine(text).join(u' ') != text)
        return ZVRuleProblem::Spacing;
    return ZVRuleProblem::None;
}

// Quotes toggle in and out, and a quote also ends a field's start. So 'a //b' is true, while 'a
// "//b"' and 'a b//c' are false. The first field is checked like the others.
bool hasCommentField(const QString& text)
{
    bool quoted = false;
    bool fieldStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"') {
            quoted = !quoted;
            fieldStart = false;
        } else if (isBlank(c) && !quoted) {
            fieldStart = true;
        } else {
            if (fieldStart && !quoted && c == u'/' && i + 1 < text.size() && text.at(i + 1) == u'/')
                return true;
            fieldStart = false;
        }
    }
    return false;
}

bool isDirectionWord(const QString& text)
{
    return text.compare(QLatin1String("http-request"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("http-response"), Qt::CaseInsensitive) == 0;
}

QString unquote(const QString& text)
{
    // A lone '"' is left as it is, because it is too short to be a pair.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

} // namespace ZVRuleLine
