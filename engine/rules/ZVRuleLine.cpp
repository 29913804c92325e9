#include "engine/rules/ZVRuleLine.h"

namespace ZVRuleLine {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool isOneField(const QString& text)
{
    if (text.isEmpty() || text.startsWith(QStringLiteral("//")))
        return false;
    for (const QChar c : text) {
        if (isBlank(c) || c == u'"')
            return false;
    }
    return true;
}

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

QString unquote(const QString& text)
{
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

} // namespace ZVRuleLine
