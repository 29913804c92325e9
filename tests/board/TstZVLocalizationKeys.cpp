/*
 * Checks every localized text the program asks for. It scans the source tree for stringForKey
 * calls that pass a literal key and a literal English text. It then checks that each key comes
 * from its English by ZVLocalizationKey's rule, that no key names two texts, and that every
 * language table holds a translation with the same format conversions. initTestCase runs the scan
 * once and stores the call sites and the unreadable call locations in the fixture, so every later
 * test depends on it.
 */
#include "TestMain.h"

#include "board/ZVFormat.h"
#include "board/ZVLocalization.h"
#include "board/ZVLocalizationKey.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include <optional>

namespace {

// Keys the rule does not derive: a short descriptive key for a long text. Add a row here when a
// screen introduces one; every other key must follow the rule (with "_2", "_3" for collisions).
const QMap<QString, QString>& descriptiveKeys()
{
    // Maps a key to the exact English text it may stand for; the key passes only when the call
    // gives that same text.
    static const QMap<QString, QString> keys{
        {"board.close_details_tooltip",
         "Hides the connection's details. Select a connection to see them again."},
    };
    return keys;
}

// Texts that read the same in every language (names, protocol words); their tables may repeat
// the English text.
const QStringList& untranslatableKeys()
{
    // Empty, so every other-script table must translate every text.
    static const QStringList keys{};
    return keys;
}

// Languages written in another script: a copied English text there is a missed translation.
const QStringList& otherScriptLanguages()
{
    static const QStringList codes{"zh", "ja", "ko", "th", "ru"};
    return codes;
}

// One stringForKey call: its literal key, its literal English, and "path:line" relative to the
// source root for messages.
struct CallSite {
    QString key;
    QString english;
    QString where;
};

// One C++ string literal (or several adjacent ones) at `pos`; nothing when the argument is not
// literal text.
std::optional<QString> readLiterals(const QString& source, qsizetype& pos)
{
    auto skipBlanks = [&] {
        while (pos < source.size() && source.at(pos).isSpace())
            ++pos;
    };
    skipBlanks();
    // Anything other than a quote after the blanks, such as a variable or a macro call, is not
    // literal text and gives nothing, leaving pos at the first non-blank.
    if (pos >= source.size() || source.at(pos) != u'"')
        return std::nullopt;
    QByteArray utf8;
    // Adjacent literals are joined as the compiler does: "ab" "cd" reads as abcd.
    while (pos < source.size() && source.at(pos) == u'"') {
        ++pos;
        while (pos < source.size() && source.at(pos) != u'"') {
            QChar c = source.at(pos);
            if (c == u'\\' && pos + 1 < source.size()) {
                const QChar e = source.at(pos + 1);
                pos += 2;
                switch (e.unicode()) {
                case 'n': utf8 += '\n'; break;
                case 't': utf8 += '\t'; break;
                case 'r': utf8 += '\r'; break;
                case '0': utf8 += '\0'; break;
                default: utf8 += QString(e).toUtf8(); break;
                }
                continue;
            }
            // Characters are gathered as UTF-8 bytes and decoded once at the end.
            utf8 += QString(c).toUtf8();
            ++pos;
        }
        ++pos;  // closing quote
        // Leaves pos on the next non-blank after the last literal, where the caller expects ',' or
        // ')'.
        skipBlanks();
    }
    return QString::fromUtf8(utf8);
}

QList<CallSite> scanSourceTree(QStringList* unreadable)
{
    const QString root = QStringLiteral(ZD_SOURCE_DIR);
    QList<CallSite> sites;
    // Matches the name followed by an opening parenthesis; \b keeps longer names that end in
    // stringForKey from matching.
    static const QRegularExpression call(QStringLiteral(R"(\bstringForKey\s*\()"));
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        // Tests use invented keys; build trees hold generated copies.
        if (relative.startsWith("tests/") || relative.startsWith("build") || relative.startsWith('.'))
            continue;
        QFile file(path);
        // A file that cannot be opened is skipped without being reported.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        auto match = call.globalMatch(source);
        while (match.hasNext()) {
            const auto m = match.next();
            qsizetype pos = m.capturedEnd();
            // The line number is the count of newlines before the argument list, plus one.
            const QString where = relative + ":" + QString::number(source.left(pos).count(u'\n') + 1);
            const auto key = readLiterals(source, pos);
            if (!key)
                continue;  // the declaration, or a key that is not literal text
            std::optional<QString> english;
            // The English must be a literal right after a single comma and be followed by ')'. A
            // call with only a key, a third argument or a computed text goes to unreadable.
            if (pos < source.size() && source.at(pos) == u',') {
                ++pos;
                english = readLiterals(source, pos);
            }
            if (!english || pos >= source.size() || source.at(pos) != u')') {
                unreadable->append(where);
                continue;
            }
            sites.append({*key, *english, where});
        }
    }
    return sites;
}

// The conversions of a format text as (argument, kind) pairs, so a translation that loses,
// adds or retypes an argument is caught.
QStringList conversionSignature(const QString& text)
{
    QStringList signature;
    for (const ZVFormat::Piece& piece : ZVFormat::parse(text)) {
        if (!piece.isConversion)
            continue;
        const QChar c = piece.conversion;
        QString kind = QStringLiteral("object");
        // Kinds by conversion letter: d, D and i are signed; u, U, x, X, o and O unsigned; f, F,
        // e, E, g, G, a and A double; anything else, such as @, is an object.
        if (QStringLiteral("dDi").contains(c))
            kind = QStringLiteral("signed");
        else if (QStringLiteral("uUxXoO").contains(c))
            kind = QStringLiteral("unsigned");
        else if (QStringLiteral("fFeEgGaA").contains(c))
            kind = QStringLiteral("double");
        signature << QString::number(piece.argument) + ":" + kind;
    }
    // Sorted, so a translation may reorder positional arguments: "%1$@ of %2$@" and "%2$@ of %1$@"
    // give the same signature.
    signature.sort();
    return signature;
}

} // namespace

class TstZVLocalizationKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ruleDerivesKey_data();
    void ruleDerivesKey();
    void everyCallSiteFollowsTheRule();
    void oneKeyOneText();
    void everyKeyTranslatedInEveryTable_data();
    void everyKeyTranslatedInEveryTable();

private:
    QList<CallSite> m_sites;
    QStringList m_unreadable;
};

void TstZVLocalizationKeys::initTestCase()
{
    // QtTest runs this before any test, so the other tests read the m_sites and m_unreadable
    // filled here.
    m_sites = scanSourceTree(&m_unreadable);
    // The scan must see the texts already in the program, or it checks nothing.
    bool sawHexNote = false;
    for (const CallSite& site : std::as_const(m_sites))
        sawHexNote = sawHexNote || site.key == QStringLiteral("board.showing_the_first_of");
    // Requiring one known key keeps a wrong root or a broken scan from letting every later test
    // pass on an empty list.
    QVERIFY2(sawHexNote, "the source scan found none of the program's texts");
}

void TstZVLocalizationKeys::ruleDerivesKey_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << "Connection Closed" << "board.connection_closed";
    QTest::newRow("dots trimmed") << "Connecting..." << "board.connecting";
    QTest::newRow("object conversion") << "Add MitM Rule for %@" << "board.add_mitm_rule_for";
    QTest::newRow("leading conversion") << "%ld rules" << "board.rules";
    QTest::newRow("symbol run") << "Header+Body Modified" << "board.header_body_modified";
    // The non-ASCII × separates words like any symbol, so 1×1 becomes 1_1.
    QTest::newRow("non-ASCII symbol") << "A built-in 1×1 transparent GIF" << "board.a_built_in_1_1_transparent_gif";
    QTest::newRow("cut to whole words")
        << "The engine truncated this list because it exceeded the packet limit."
        << "board.the_engine_truncated_this_list_because_it";
    // These two rows fix the length after "board." at 46: this 46-character text fits whole, and
    // one more letter drops the whole word "eee" rather than cutting it.
    QTest::newRow("exactly 46") << "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd ee"
                                << "board.aaaaaaaaaa_bbbbbbbbbb_cccccccccc_dddddddddd_ee";
    QTest::newRow("47 drops the last word") << "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eee"
                                            << "board.aaaaaaaaaa_bbbbbbbbbb_cccccccccc_dddddddddd";
    QTest::newRow("positional and percent") << "%1$.0f%% done of %2$lu" << "board.done_of";
    QTest::newRow("line breaks and ellipsis")
        << "\n\n… showing the first %1$@ of %2$@." << "board.showing_the_first_of";
    // Non-ASCII letters split words: "Réseau" gives "r_seau", and the Ü at the start of
    // "Überlastet" is dropped.
    QTest::newRow("accented letters split words") << "Réseau Überlastet" << "board.r_seau_berlastet";
    // When no word is left, the key falls back to board.text.
    QTest::newRow("nothing left") << "%@ … %lu" << "board.text";
    QTest::newRow("empty") << "" << "board.text";
}

void TstZVLocalizationKeys::ruleDerivesKey()
{
    QFETCH(QString, english);
    QFETCH(QString, key);
    QCOMPARE(ZVLocalizationKey::keyForEnglish(english), key);
    // 6 is the length of "board.", so only the derived part counts against kMaximumLength.
    QVERIFY(key.size() - 6 <= ZVLocalizationKey::kMaximumLength);
}

void TstZVLocalizationKeys::everyCallSiteFollowsTheRule()
{
    QVERIFY2(m_unreadable.isEmpty(),
             qPrintable("pass the key and the English text as string literals at: " + m_unreadable.join(", ")));
    // Accepts _2 to _9 and numbers of two or more digits without a leading zero; _1, _0 and _01
    // are rejected.
    static const QRegularExpression numbered(QStringLiteral(R"(^(.*)_([2-9]|[1-9][0-9]+)$)"));
    QStringList wrong;
    for (const CallSite& site : std::as_const(m_sites)) {
        const QString derived = ZVLocalizationKey::keyForEnglish(site.english);
        if (site.key == derived)
            continue;
        const auto m = numbered.match(site.key);
        if (m.hasMatch() && m.captured(1) == derived)
            continue;
        // A descriptive key passes only if it is listed with exactly the call's English.
        if (descriptiveKeys().value(site.key) == site.english)
            continue;
        wrong << QStringLiteral("%1: \"%2\" should be %3").arg(site.where, site.key, derived);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

void TstZVLocalizationKeys::oneKeyOneText()
{
    QMap<QString, CallSite> first;
    QStringList collisions;
    for (const CallSite& site : std::as_const(m_sites)) {
        // The first site seen for a key is the reference. Later sites with that key must pass the
        // same English; repeats with the same text are allowed.
        const auto it = first.constFind(site.key);
        if (it == first.constEnd())
            first.insert(site.key, site);
        else if (it->english != site.english)
            collisions << QStringLiteral("%1 names two texts (%2, %3)").arg(site.key, it->where, site.where);
    }
    QVERIFY2(collisions.isEmpty(), qPrintable(collisions.join("\n")));
}

void TstZVLocalizationKeys::everyKeyTranslatedInEveryTable_data()
{
    QTest::addColumn<QString>("code");
    // One row per supported language, named by its code.
    for (const QString& code : ZVLocalization::supportedLanguages())
        QTest::newRow(qPrintable(code)) << code;
}

void TstZVLocalizationKeys::everyKeyTranslatedInEveryTable()
{
    QFETCH(QString, code);
    QFile file(QStringLiteral(ZD_SOURCE_DIR) + "/resources/BoardLang/" + code + ".lang");
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QVERIFY(doc.isObject());
    const QJsonObject table = doc.object();

    QStringList problems;
    for (const CallSite& site : std::as_const(m_sites)) {
        const QJsonValue value = table.value(site.key);
        const QString text = value.toString();
        // A key that is absent from the table, or holds a non-string or an empty string, counts as
        // missing and is not checked further.
        if (!value.isString() || text.isEmpty()) {
            problems << site.key + ": missing";
            continue;
        }
        // The English table must hold the source text exactly.
        if (code == QStringLiteral("en") && text != site.english)
            problems << site.key + ": the English table differs from the text at " + site.where;
        // Only other-script languages are checked for copies, since a Latin-script translation may
        // match the English.
        if (otherScriptLanguages().contains(code) && text == site.english
            && !untranslatableKeys().contains(site.key))
            problems << site.key + ": copied English, not translated";
        if (conversionSignature(text) != conversionSignature(site.english))
            problems << site.key + ": the translation's conversions differ from the English text's";
    }
    // A key used at several call sites repeats the same problem lines; duplicates are dropped
    // before the report.
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(code + ".lang:\n" + problems.join("\n")));
}

ZD_REGISTER_TEST(TstZVLocalizationKeys)
#include "TstZVLocalizationKeys.moc"
