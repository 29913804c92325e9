#include "engine/rules/ZVMockRule.h"

#include "engine/util/ZVUtils.h"

#include <algorithm>

namespace ZVMockRule {

namespace {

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
    const QString url = ZVUtils::trimBlanks(urlText);
    if (!ZVRuleLine::isOneField(url))
        return ZVRuleBuild::refused(ZVRuleField::url);
    QString line = url;
    if (type == QLatin1String("file")) {
        const QString path = ZVUtils::trimBlanks(body);
        if (path.isEmpty() || path.contains(u'"'))
            return ZVRuleBuild::refused(ZVRuleField::body);
        line += QStringLiteral(" data=\"") + path + u'"';
    } else if (type == QLatin1String("text")) {
        if (body.contains(u'"'))
            line += QStringLiteral(" base64=\"") + QString::fromLatin1(body.toUtf8().toBase64()) + u'"';
        else
            line += QStringLiteral(" data-type=text data=\"") + body + u'"';
    } else if (type == QLatin1String("base64")) {
        QString content = body;
        content.removeIf([](QChar c) { return ZVRuleLine::isBlank(c); });
        if (content.isEmpty() || content.contains(u'"'))
            return ZVRuleBuild::refused(ZVRuleField::body);
        line += QStringLiteral(" base64=\"") + content + u'"';
    } else {
        line += QStringLiteral(" data-type=tiny-gif");
    }
    QString status;
    if (!statusField(ZVUtils::trimBlanks(statusText), &status))
        return ZVRuleBuild::refused(ZVRuleField::status);
    line += status;
    const QString headers = ZVUtils::trimBlanks(headersText);
    if (!headers.isEmpty()) {
        if (!headersValid(headers))
            return ZVRuleBuild::refused(ZVRuleField::headers);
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
    dataType = dataType.toLower();
    if (dataType == QLatin1String("text"))
        columns.kind = BodyKind::InlineText;
    else if (dataType == QLatin1String("tiny-gif"))
        columns.kind = BodyKind::TinyGif;
    else if (dataType == QLatin1String("base64") || !base64.isEmpty())
        columns.kind = BodyKind::InlineContent;
    else
        columns.path = data;
    columns.status = status.isEmpty() ? QStringLiteral("200") : status;
    columns.hasHeader = !header.isEmpty();
    return columns;
}

} // namespace ZVMockRule
