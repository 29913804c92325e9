#include "engine/processer/ZVRuntimeRules.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <limits>

std::optional<QString> ZVRuntimeRules::identityOf(const QJsonValue& element) {
    if (element.isString())
        return identityOfText(element.toString());
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject rule = element.toObject();
    const QJsonValue id = rule.value(QLatin1String("id"));
    if (id.isDouble()) {
        // Integral ids as integers, every digit kept, so that an id read from a list matches the
        // integer a removal names; any other number by its full-precision text.
        constexpr qint64 none = std::numeric_limits<qint64>::min();
        const qint64 whole = id.toInteger(none);
        if (whole != none || id.toDouble() == double(none))
            return identityOfId(whole);
        return QStringLiteral("#") + QString::number(id.toDouble(), 'g', 17);
    }
    const QJsonValue text = rule.value(QLatin1String("rule"));
    if (text.isString())
        return identityOfText(text.toString());
    return std::nullopt;
}

QString ZVRuntimeRules::identityOfId(qint64 id) {
    return QStringLiteral("#") + QString::number(id);
}

QString ZVRuntimeRules::identityOfText(const QString& text) {
    return QStringLiteral("$") + text;
}

// A rule removed while its addition is still unanswered is no longer expected either: the
// answer to the addition may show it, the answer to the removal will not.
void ZVRuntimeRules::disownRule(const QString& identity, const QString& family) {
    const auto own = m_own.find(family);
    if (own != m_own.end())
        own->remove(identity);
    const auto expected = m_expectedRules.find(family);
    if (expected != m_expectedRules.end())
        expected->remove(identity);
}

void ZVRuntimeRules::disownAllRulesOfFamily(const QString& family) {
    const auto own = m_own.find(family);
    if (own != m_own.end())
        own->clear();
    m_expectedRules.remove(family);
}

// Each addition in flight keeps its own wait: a list asked for between two additions answers the
// first and settles it, while the second still waits for its own.
void ZVRuntimeRules::expectAddition(const QString& family) {
    QList<int>& waits = m_expectingAdd[family];
    const int owed = m_owedAnswers.value(family);
    if (waits.isEmpty() || waits.last() != owed)
        waits.append(owed);
}

void ZVRuntimeRules::expectRule(const QString& identity, const QString& family) {
    m_expectedRules[family].insert(identity, m_owedAnswers.value(family));
}

QSet<QString> ZVRuntimeRules::expectedRules(const QString& family) const {
    const QHash<QString, int> expected = m_expectedRules.value(family);
    return QSet<QString>(expected.keyBegin(), expected.keyEnd());
}

void ZVRuntimeRules::noteListRequested(const QString& family) {
    ++m_owedAnswers[family];
}

void ZVRuntimeRules::noteAnswerWithoutList(const QString& family) {
    passOwedAnswer(family);
}

void ZVRuntimeRules::forgetOwedAnswers() {
    m_owedAnswers.clear();
    for (QList<int>& waits : m_expectingAdd)
        waits = {0};
    for (QHash<QString, int>& expected : m_expectedRules) {
        for (int& owed : expected)
            owed = 0;
    }
}

// An owed answer came: the rules expected after its command was sent are one answer nearer.
void ZVRuntimeRules::passOwedAnswer(const QString& family) {
    if (const auto owed = m_owedAnswers.find(family); owed != m_owedAnswers.end() && *owed > 0)
        --*owed;
    if (const auto waits = m_expectingAdd.find(family); waits != m_expectingAdd.end()) {
        for (int& owed : *waits)
            owed = std::max(0, owed - 1);
    }
    if (const auto expected = m_expectedRules.find(family); expected != m_expectedRules.end()) {
        for (int& owed : *expected)
            owed = std::max(0, owed - 1);
    }
}

quint64 ZVRuntimeRules::noteRules(const QJsonValue& list, const QString& family) {
    QSet<QString> ids;
    if (list.isArray()) {
        for (const QJsonValue& element : list.toArray()) {
            if (const auto identity = identityOf(element))
                ids.insert(*identity);
        }
    }
    QSet<QString>& own = m_own[family];
    // Waits only count down, so the additions this list settles come first.
    if (const auto waits = m_expectingAdd.find(family); waits != m_expectingAdd.end() && waits->first() == 0) {
        const QSet<QString> known = m_known.value(family);
        for (const QString& id : std::as_const(ids)) {
            if (!known.contains(id))
                own.insert(id);
        }
        waits->removeAll(0);
        if (waits->isEmpty())
            m_expectingAdd.erase(waits);
    }
    // A list that shows an expected rule makes it own. One that lacks it settles it as refused or
    // gone already, unless the list answers a command sent before the rule's addition.
    if (const auto expected = m_expectedRules.find(family); expected != m_expectedRules.end()) {
        for (auto rule = expected->begin(); rule != expected->end();) {
            if (ids.contains(rule.key()))
                own.insert(rule.key());
            else if (rule.value() > 0) {
                ++rule;
                continue;
            }
            rule = expected->erase(rule);
        }
    }
    passOwedAnswer(family);
    const QSet<QString> missing = own - ids;
    own -= missing;
    m_known.insert(family, ids);
    return quint64(missing.size());
}
