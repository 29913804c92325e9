#pragma once

#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

// Which interception rules one board added to the running engine, per rule family ("mitm",
// "header", "body", "mock", "url"), so that rules lost when the engine reloads its profile can be
// reported. Kept on the main thread only, for the life of the processer, across reconnects.
//
// A rule's identity: a string element (a decrypted host) is its own; a dictionary's is its
// numeric "id", else its "rule" text; any other element has none. Identities are kept as keys
// that keep numbers and texts apart ("#42" is the id 42, "$text" the text).
class ZVRuntimeRules {
public:
    static std::optional<QString> identityOf(const QJsonValue& element);
    static QString identityOfId(qint64 id);
    static QString identityOfText(const QString& text);

    void disownRule(const QString& identity, const QString& family);
    void disownAllRulesOfFamily(const QString& family);
    // An addition was sent; the first list that answers a command sent after it tells which rules
    // it made: the rules new since the list before become own, and the addition is settled. The
    // lists owed to earlier commands were made before the engine took the addition, so they
    // neither show its rule nor settle it.
    void expectAddition(const QString& family);
    // An addition of a rule known by its identity (a decrypted host) was sent: the rule becomes
    // own only when a list shows it, so a refused addition owns nothing. The first list without
    // it settles it as refused, except an answer owed to a command sent before the addition.
    void expectRule(const QString& identity, const QString& family);
    // A command whose answer carries the family's whole list went out. The engine answers in
    // order, so the answers owed to commands sent before an addition cannot show it: lacking it,
    // they leave it expected.
    void noteListRequested(const QString& family);
    // One of those commands was answered without a list (refused).
    void noteAnswerWithoutList(const QString& family);
    // A new connection: nothing the old one owed will come.
    void forgetOwedAnswers();

    // Takes in the family's fresh list (a value that is not an array counts as empty): with an
    // addition expected, every identity new since the last list becomes own, and every expected
    // rule the list shows; own identities the list lacks are disowned and their number returned.
    quint64 noteRules(const QJsonValue& list, const QString& family);

    QSet<QString> ownRules(const QString& family) const { return m_own.value(family); }
    QSet<QString> knownRules(const QString& family) const { return m_known.value(family); }
    bool isExpectingAddition(const QString& family) const { return m_expectingAdd.contains(family); }
    QSet<QString> expectedRules(const QString& family) const;

private:
    void passOwedAnswer(const QString& family);

    QHash<QString, QSet<QString>> m_own;
    QHash<QString, QSet<QString>> m_known;
    // The additions expected, per family: for each, the number of owed answers still to pass
    // before a list settles it, in the order they went out (additions that wait for the same
    // answers are one entry).
    QHash<QString, QList<int>> m_expectingAdd;
    // Expected rules, each with the number of owed answers still to pass before its own.
    QHash<QString, QHash<QString, int>> m_expectedRules;
    QHash<QString, int> m_owedAnswers;
};
