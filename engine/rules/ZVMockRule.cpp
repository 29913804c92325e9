/*
 * Builds mock response rule lines from the add dialog's fields and splits a stored line back into
 * display columns. build checks the URL, then the body for its type, then the status, then the
 * headers. It appends each accepted field to the line in that order and returns at the first
 * refusal with no line. columnsOf tokenizes a line with the shared rule tokenizer and keeps, for
 * each recognized prefix, the value from the last token that matched it.
 */
#include "engine/rules/ZVMockRule.h"

#include "engine/util/ZVUtils.h"

#include <algorithm>

namespace ZVMockRule {

namespace {

// Leaves `field` untouched for an empty status or for 200, so the line carries no status field and
// reads back as "200". "404" gives " status-code=404"; "99", "600" and "4x" are refused.
bool statusField(const QString& status, QString* field)
{
    if (status.isEmpty())
        return true;
    bool ok = false;
    const qlonglong code = status.toLongLong(&ok, 10);
    if (!ok || code < 100 || code > 599)
        return false;
    if (code != 200)
        *field = QStringLiteral(" status-code=") + QString::number(code);
    return true;
}

// Why a text could not fill a pair of double quotes: empty, or what a quoted text cannot be.
ZVRuleProblem filledQuoteProblem(const QString& text)
{
    return text.isEmpty() ? ZVRuleProblem::Empty : ZVRuleLine::quotedProblem(text);
}

// The line wraps the headers in double quotes, so a quote inside would end them early. "A: 1|B: 2"
// passes; "A: 1|" fails on its empty last piece, and ": x" fails because its colon sits at index
// 0.
bool headersValid(const QString& headers)
{
    if (headers.contains(u'"'))
        return false;
    const QStringList pieces = headers.split(u'|');
    return std::all_of(pieces.begin(), pieces.end(), [](const QString& piece) { return piece.indexOf(u':') > 0; });
}

} // namespace

const QStringList& bodyTypes()
{
    static const QStringList types{QStringLiteral("file"), QStringLiteral("text"), QStringLiteral("base64"),
                                   QStringLiteral("tiny-gif")};
    return types;
}

ZVRuleBuild build(const QString& urlText, const QString& type, const QString& body, const QString& statusText,
                  const QString& headersText)
{
    const QString url = ZVRuleLine::trimmed(urlText);
    if (const ZVRuleProblem problem = ZVRuleLine::fieldProblem(url); problem != ZVRuleProblem::None)
        return ZVRuleBuild::refused(ZVRuleField::url, problem);
    // Checked before the type is looked at, so even a tiny-gif body that is never written is
    // refused when too long.
    if (body.size() > ZVRuleLine::kLongestText)
        return ZVRuleBuild::refused(ZVRuleField::body, ZVRuleProblem::TooLong);
    QString line = url;
    // A file path must fill the quotes: an empty path is refused here, unlike a text body, which
    // may be empty.
    if (type == QLatin1String("file")) {
        const QString path = ZVRuleLine::trimmed(body);
        if (const ZVRuleProblem problem = filledQuoteProblem(path); problem != ZVRuleProblem::None)
            return ZVRuleBuild::refused(ZVRuleField::body, problem);
        line += QStringLiteral(" data=\"") + path + u'"';
    } else if (type == QLatin1String("text")) {
        // A text the quotes cannot carry, or that would break the line, goes as its bytes.
        if (body.contains(u'"') || std::any_of(body.begin(), body.end(), ZVRuleLine::isLineBreak))
            line += QStringLiteral(" base64=\"") + QString::fromLatin1(body.toUtf8().toBase64()) + u'"';
        else
            line += QStringLiteral(" data-type=text data=\"") + body + u'"';
    } else if (type == QLatin1String("base64")) {
        // White space inside pasted base64, such as wrapped lines, is dropped so the content fits
        // in one quoted field.
        QString content = body;
        content.removeIf([](QChar c) { return c.isSpace(); });
        if (const ZVRuleProblem problem = filledQuoteProblem(content); problem != ZVRuleProblem::None)
            return ZVRuleBuild::refused(ZVRuleField::body, problem);
        line += QStringLiteral(" base64=\"") + content + u'"';
    } else {
        // Any type other than the three above lands here and writes no body at all.
        line += QStringLiteral(" data-type=tiny-gif");
    }
    QString status;
    // Trimmed first, so " 404 " is read as 404.
    if (!statusField(ZVRuleLine::trimmed(statusText), &status))
        return ZVRuleBuild::refused(ZVRuleField::status, ZVRuleProblem::Status);
    line += status;
    const QString headers = ZVRuleLine::trimmed(headersText);
    if (!headers.isEmpty()) {
        // Headers are checked for length and line breaks before their shape, so the refusal names
        // the most basic problem.
        if (headers.size() > ZVRuleLine::kLongestText)
            return ZVRuleBuild::refused(ZVRuleField::headers, ZVRuleProblem::TooLong);
        if (std::any_of(headers.begin(), headers.end(), ZVRuleLine::isLineBreak))
            return ZVRuleBuild::refused(ZVRuleField::headers, ZVRuleProblem::LineBreak);
        if (!headersValid(headers))
            return ZVRuleBuild::refused(ZVRuleField::headers, ZVRuleProblem::Headers);
        line += QStringLiteral(" header=\"") + headers + u'"';
    }
    return ZVRuleBuild::built(line);
}

Columns columnsOf(const QString& line)
{
    const QStringList tokens = ZVUtils::tokenizeRuleLine(line);
    Columns columns;
    columns.url = tokens.value(0);
    QString dataType, data, base64, header, status;
    // "data-type=" is listed before "data=", and the inner loop stops at the first prefix a token
    // matches.
    const std::pair<QString, QString*> prefixes[] = {{QStringLiteral("data-type="), &dataType},
                                                     {QStringLiteral("data="), &data},
                                                     {QStringLiteral("base64="), &base64},
                                                     {QStringLiteral("header="), &header},
                                                     {QStringLiteral("status-code="), &status}};
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        for (const auto& [prefix, value] : prefixes) {
            if (const auto found = ZVUtils::valueOfRuleToken(tokens.at(i), prefix)) {
                *value = *found;
                break;
            }
        }
    }
    // Lower-cased so "Text" or "TINY-GIF" written by hand are read the same way.
    dataType = dataType.toLower();
    if (dataType == QLatin1String("text"))
        columns.kind = BodyKind::InlineText;
    else if (dataType == QLatin1String("tiny-gif"))
        columns.kind = BodyKind::TinyGif;
    else if (dataType == QLatin1String("base64") || !base64.isEmpty())
        columns.kind = BodyKind::InlineContent;
    else
        columns.path = data;
    // No status field means the engine's default, shown as "200", which matches build writing
    // nothing for 200.
    columns.status = status.isEmpty() ? QStringLiteral("200") : status;
    columns.hasHeader = !header.isEmpty();
    return columns;
}

} // namespace ZVMockRule
