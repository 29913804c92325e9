/*
 * Checks that every board key in the program's sources is spelled by the key rule and has a
 * fitting entry in each language's table. scanSourceTree walks the source tree and scanSource
 * finds each quoted board key, reading its English text from the next argument or the literal just
 * before it, with readLiterals and readPlainLiterals decoding C++ string literals; a key whose
 * text cannot be read is listed as unreadable. initTestCase runs the scan once, and later tests
 * check the collected call sites against ZVLocalizationKey::keyForEnglish, against each other, and
 * against each resources/BoardLang table, comparing conversions and edge blanks through
 * conversionSignature and layoutEdges.
 */
#include "TestMain.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/localization/ZVLocalizationKey.h"

#include <QDir>
#include <QFileInfo>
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
    // Built on first use. A key here passes only when the call site's English equals its text
    // exactly, so a change to the text at the call site must be made here too.
    static const QMap<QString, QString> keys{
        {"board.close_details_tooltip",
         "Hides the connection's details. Select a connection to see them again."},
        {"board.speed_column_hint",
         "The engine's one-second rate: the current speed while open, the peak once closed."},
        {"board.format_host_port_path_use_prefix_to_exclude",
         "Format: host[:port].  Use \"-\" prefix to exclude.  Examples: *.example.com, "
         "api.example.com:8443, -*.example.org"},
        {"board.runtime_rules_note",
         "For this run only: these rules change the running engine. When the profile reloads, they "
         "go back to the profile's rules."},
        {"board.runtime_rules_cleared", "The profile was reloaded, and the rules added in this run are gone."},
        {"board.body_larger_than_the_engine_hands_over",
         "This body is larger than 2 MiB, the most the engine hands over here."},
        {"board.not_recorded_for_this_connection", "No body was recorded for this connection."},
        {"board.not_recorded_capture_off",
         "No body was recorded for this connection. Traffic Capture is off: turn it on to record the bodies of "
         "new connections."},
        {"board.content_is_encrypted", "The content is encrypted. Turn on MitM for %@ to read it."},
    };
    return keys;
}

// Texts that read the same in every language (names, protocol words); their tables may repeat
// the English text.
const QStringList& untranslatableKeys()
{
    // Only these keys may repeat the English text in the zh, ja, ko, th and ru tables.
    static const QStringList keys{"board.dns",   "board.udp",  "board.mitm",       "board.1_kb",
                                  "board.1_100_kb", "board.100_kb_1_mb", "board.1_mb",
                                  "board.http",  "board.ip",   "board.ssl_mitm",   "board.text_3",
                                  "board.http_response_http_request_url_regex_pattern"};
    return keys;
}

// Languages written in another script: a copied English text there is a missed translation.
const QStringList& otherScriptLanguages()
{
    static const QStringList codes{"zh", "ja", "ko", "th", "ru"};
    return codes;
}

// One use of a key: the key, the English text read beside it, and "path:line" for messages.
struct CallSite {
    QString key;
    QString english;
    QString where;
};

// One C++ string literal (or several adjacent ones) at `pos`; nothing when the argument is not
// literal text.
std::optional<QString> readPlainLiterals(const QString& source, qsizetype& pos);

// The wrappers a literal may come in: QStringLiteral("..."), QLatin1String("..."), u"...".
const QStringList& literalWrappers()
{
    // Each name is matched with '(' appended, so QString never matches the start of QStringView(
    // or QString::fromUtf8(, and the list's order does not matter.
    static const QStringList names{"QStringLiteral", "QLatin1String", "QLatin1StringView",
                                   "QString::fromUtf8", "QString", "QStringView", "QByteArrayLiteral"};
    return names;
}

std::optional<QString> readLiterals(const QString& source, qsizetype& pos)
{
    while (pos < source.size() && source.at(pos).isSpace())
        ++pos;
    for (const QString& name : literalWrappers()) {
        if (!QStringView(source).mid(pos).startsWith(name + u'('))
            continue;
        qsizetype inner = pos + name.size() + 1;
        auto text = readPlainLiterals(source, inner);
        // Once a wrapper name matched, anything but literals closed by ')' counts as no literal
        // text; the bare reading below is not tried.
        if (!text || inner >= source.size() || source.at(inner) != u')')
            return std::nullopt;
        pos = inner + 1;
        // Leaves pos past the wrapper and any blanks after it.
        while (pos < source.size() && source.at(pos).isSpace())
            ++pos;
        return text;
    }
    return readPlainLiterals(source, pos);
}

std::optional<QString> readPlainLiterals(const QString& source, qsizetype& pos)
{
    auto skipBlanks = [&] {
        while (pos < source.size() && source.at(pos).isSpace())
            ++pos;
    };
    skipBlanks();
    // True at a literal; for a u8 or u prefix it moves pos onto the opening quote, so the caller
    // always steps over exactly one quote. Raw strings and other prefixes read as no literal.
    auto atLiteral = [&] {
        if (pos < source.size() && source.at(pos) == u'"')
            return true;
        for (const QString& prefix : {QStringLiteral("u8\""), QStringLiteral("u\"")}) {
            if (QStringView(source).mid(pos).startsWith(prefix)) {
                pos += prefix.size() - 1;
                return true;
            }
        }
        return false;
    };
    if (!atLiteral())
        return std::nullopt;
    // Built as UTF-8 bytes and decoded once at the end.
    QByteArray utf8;
    // Loops over adjacent literals, so "one " "two" reads as "one two".
    while (atLiteral()) {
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
            utf8 += QString(c).toUtf8();
            ++pos;
        }
        // On an unterminated literal pos passes the end; every later check against size then stops
        // the loops.
        ++pos;  // closing quote
        skipBlanks();
    }
    return QString::fromUtf8(utf8);
}

// The string literal just before `keyStart` and a comma: {"Text", "board.x"} in a table.
std::optional<QString> literalBefore(const QString& source, qsizetype keyStart)
{
    // Walks left from the key's opening quote over blanks to a comma, then over blanks to the
    // closing quote of the earlier literal.
    qsizetype pos = keyStart - 1;
    while (pos >= 0 && source.at(pos).isSpace())
        --pos;
    if (pos < 0 || source.at(pos) != u',')
        return std::nullopt;
    --pos;
    while (pos >= 0 && source.at(pos).isSpace())
        --pos;
    // A closing quote at index 0 can have no opening quote before it.
    if (pos < 1 || source.at(pos) != u'"')
        return std::nullopt;
    qsizetype open = pos - 1;
    // Finds the nearest quote to the left not preceded by a backslash: in {"Z text", "board.z", 3}
    // that is the quote before Z, and reading forward from it gives Z text.
    while (open >= 0 && !(source.at(open) == u'"' && (open == 0 || source.at(open - 1) != u'\\')))
        --open;
    if (open < 0)
        return std::nullopt;
    qsizetype start = open;
    return readLiterals(source, start);
}

void collectSources(const QString& dir, const QString& root, QStringList* files)
{
    // QDir::Name sorting fixes the order of files, and so of call sites and of the first site
    // oneKeyOneText keeps.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // The path below the root without a leading slash; tests and bench are thus skipped only
        // at the top level, as is any top-level folder whose name starts with build.
        const QString relative = entry.absoluteFilePath().mid(root.size() + 1);
        if (entry.isDir()) {
            // Tests and benchmarks use invented keys; build trees hold generated copies.
            if (relative == QStringLiteral("tests") || relative == QStringLiteral("bench")
                || relative.startsWith(QStringLiteral("build"))
                || entry.fileName().startsWith(u'.'))
                continue;
            collectSources(entry.absoluteFilePath(), root, files);
        } else if (entry.suffix() == QStringLiteral("cpp") || entry.suffix() == QStringLiteral("h")) {
            // Only .cpp and .h files are scanned.
            files->append(entry.absoluteFilePath());
        }
    }
}

void scanSource(const QString& source, const QString& relative, QList<CallSite>* sites,
                QStringList* unreadable)
{
    // A quoted literal that starts with board. and holds no quote, backslash or blank; group 1 is
    // the key without its quotes.
    static const QRegularExpression keyLiteral(QStringLiteral("\"(board\\.[^\"\\\\\\s]+)\""));
    auto match = keyLiteral.globalMatch(source);
    while (match.hasNext()) {
        const auto m = match.next();
        // The line number is the count of line breaks before the match, plus one.
        const QString where = relative + ":" + QString::number(source.left(m.capturedStart()).count(u'\n') + 1);
        // A key mentioned in a line comment is no use of it.
        const qsizetype lineStart = source.lastIndexOf(u'\n', m.capturedStart()) + 1;
        const QString before = source.mid(lineStart, m.capturedStart() - lineStart);
        const qsizetype comment = before.indexOf(QStringLiteral("//"));
        if (comment >= 0 && before.left(comment).count(u'"') % 2 == 0)
            continue;
        qsizetype pos = m.capturedEnd();
        while (pos < source.size() && source.at(pos).isSpace())
            ++pos;
        // The key's own wrapper: QStringLiteral("board.x"), "Text"
        if (pos < source.size() && source.at(pos) == u')') {
            // Only a wrapper name and '(' right before the key's quote let the ')' be skipped; a
            // ')' that closes a call, as in stringForKey("board.v"), stays and the comma test then
            // fails.
            const QString preceding = source.left(m.capturedStart()).trimmed();
            for (const QString& name : literalWrappers()) {
                if (preceding.endsWith(name + u'(')) {
                    ++pos;
                    break;
                }
            }
            while (pos < source.size() && source.at(pos).isSpace())
                ++pos;
        }
        std::optional<QString> english;
        if (pos < source.size() && source.at(pos) == u',') {
            ++pos;
            english = readLiterals(source, pos);
        }
        // Failing that, the text may be the literal before the key, as in a table row that gives
        // the English first.
        if (!english)
            english = literalBefore(source, m.capturedStart());
        if (!english) {
            // Neither side holds literal text, so the key is reported instead of dropped.
            unreadable->append(where);
            continue;
        }
        sites->append({m.captured(1), *english, where});
    }
}

// Every board key written in the program, with the English text that must follow it as the next
// argument or member: stringForKey("board.x", "Text"), or {"board.x", "Text"} or {"Text", "board.x"}
// in a table of texts.
QList<CallSite> scanSourceTree(QStringList* unreadable)
{
    // Locations are reported relative to ZD_SOURCE_DIR.
    const QString root = QDir(QStringLiteral(ZD_SOURCE_DIR)).absolutePath();
    QStringList files;
    collectSources(root, root, &files);
    QList<CallSite> sites;
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        // A file that cannot be opened is skipped without a report.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        scanSource(QString::fromUtf8(file.readAll()), path.mid(root.size() + 1), &sites, unreadable);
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
        // d, D and i are signed; u, U, x, X, o and O unsigned; f, F, e, E, g, G, a and A double;
        // any other conversion, as @, counts as an object.
        if (QStringLiteral("dDi").contains(c))
            kind = QStringLiteral("signed");
        else if (QStringLiteral("uUxXoO").contains(c))
            kind = QStringLiteral("unsigned");
        else if (QStringLiteral("fFeEgGaA").contains(c))
            kind = QStringLiteral("double");
        signature << QString::number(piece.argument) + ":" + kind;
    }
    // Sorted so a translation may reorder positional conversions; nothing is deduplicated, so an
    // argument used twice counts twice.
    signature.sort();
    return signature;
}

// The blanks and line breaks a text begins and ends with: they place it beside the text it is
// joined to (the hex dump's note starts two lines below the dump), so a translation keeps them.
QString layoutEdges(const QString& text)
{
    qsizetype begin = 0;
    while (begin < text.size() && text.at(begin).isSpace())
        ++begin;
    // A text of blanks only is returned whole.
    if (begin == text.size())
        return text;
    qsizetype end = text.size();
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    // The inner text becomes a bar: "\n\n… showing the first %1$@ of %2$@." gives "\n\n|", and its
    // translation must give the same.
    return text.left(begin) + u'|' + text.mid(end);
}

} // namespace

class TstZVLocalizationKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scannerReadsEveryForm_data();
    void scannerReadsEveryForm();
    void ruleDerivesKey_data();
    void ruleDerivesKey();
    void everyCallSiteFollowsTheRule();
    void oneKeyOneText();
    void everyKeyTranslatedInEveryTable_data();
    void everyKeyTranslatedInEveryTable();
    void textsFitWhereTheyShow_data();
    void textsFitWhereTheyShow();

private:
    // Filled once by initTestCase and read by each test that checks call sites.
    QList<CallSite> m_sites;
    QStringList m_unreadable;
};

void TstZVLocalizationKeys::initTestCase()
{
    m_sites = scanSourceTree(&m_unreadable);
    // The scan must see the texts already in the program, or it checks nothing.
    bool sawHexNote = false;
    // tests is skipped by the scan, so this key must have been found in program code.
    for (const CallSite& site : std::as_const(m_sites))
        sawHexNote = sawHexNote || site.key == QStringLiteral("board.showing_the_first_of");
    QVERIFY2(sawHexNote, "the source scan found none of the program's texts");
}

void TstZVLocalizationKeys::scannerReadsEveryForm_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("found");   // "key=English"
    QTest::addColumn<int>("unreadable");

    QTest::newRow("call") << R"(t = ZVLocalization::stringForKey("board.reconnect", "Reconnect");)"
                          << QStringList{"board.reconnect=Reconnect"} << 0;
    // Key and text are each wrapped and on separate lines; \" and \n in the text decode to a quote
    // and a line break.
    QTest::newRow("wrapped, on two lines, escapes")
        << "stringForKey(QStringLiteral(\"board.a_b\"),\n    QStringLiteral(\"A\\\"B\\n\"));"
        << QStringList{"board.a_b=A\"B\n"} << 0;
    QTest::newRow("adjacent literals") << R"(text("board.x", "one " "two"))"
                                       << QStringList{"board.x=one two"} << 0;
    QTest::newRow("table, key first") << R"({-2, "board.y", "Y text"},)"
                                      << QStringList{"board.y=Y text"} << 0;
    QTest::newRow("table, English first") << R"({"Z text", "board.z", 3},)"
                                          << QStringList{"board.z=Z text"} << 0;
    QTest::newRow("comment ignored") << "// see \"board.q\"\nint x;" << QStringList{} << 0;
    // The English argument is a variable and no comma and literal precede the key, so the site is
    // unreadable.
    QTest::newRow("English not literal") << R"(stringForKey("board.v", english))" << QStringList{} << 1;
}

void TstZVLocalizationKeys::scannerReadsEveryForm()
{
    QFETCH(QString, source);
    QFETCH(QStringList, found);
    QFETCH(int, unreadable);
    QList<CallSite> sites;
    QStringList notRead;
    scanSource(source, "fixture.cpp", &sites, &notRead);
    QStringList pairs;
    for (const CallSite& site : std::as_const(sites))
        pairs << site.key + "=" + site.english;
    QCOMPARE(pairs, found);
    QCOMPARE(notRead.size(), unreadable);
}

void TstZVLocalizationKeys::ruleDerivesKey_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("key");
    // Rows expect lower case, conversions dropped, every run of other characters (×, accented
    // letters and the ellipsis included) made one underscore and trimmed, and board.text when
    // nothing is left.
    QTest::newRow("plain") << "Connection Closed" << "board.connection_closed";
    QTest::newRow("dots trimmed") << "Connecting..." << "board.connecting";
    QTest::newRow("object conversion") << "Add MitM Rule for %@" << "board.add_mitm_rule_for";
    QTest::newRow("leading conversion") << "%ld rules" << "board.rules";
    QTest::newRow("symbol run") << "Header+Body Modified" << "board.header_body_modified";
    QTest::newRow("non-ASCII symbol") << "A built-in 1×1 transparent GIF" << "board.a_built_in_1_1_transparent_gif";
    QTest::newRow("cut to whole words")
        << "The engine truncated this list because it exceeded the packet limit."
        << "board.the_engine_truncated_this_list_because_it";
    QTest::newRow("exactly 46") << "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd ee"
                                << "board.aaaaaaaaaa_bbbbbbbbbb_cccccccccc_dddddddddd_ee";
    QTest::newRow("47 drops the last word") << "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eee"
                                            << "board.aaaaaaaaaa_bbbbbbbbbb_cccccccccc_dddddddddd";
    QTest::newRow("positional and percent") << "%1$.0f%% done of %2$lu" << "board.done_of";
    QTest::newRow("line breaks and ellipsis")
        << "\n\n… showing the first %1$@ of %2$@." << "board.showing_the_first_of";
    QTest::newRow("accented letters split words") << "Réseau Überlastet" << "board.r_seau_berlastet";
    QTest::newRow("nothing left") << "%@ … %lu" << "board.text";
    QTest::newRow("empty") << "" << "board.text";
}

void TstZVLocalizationKeys::ruleDerivesKey()
{
    QFETCH(QString, english);
    QFETCH(QString, key);
    QCOMPARE(ZVLocalizationKey::keyForEnglish(english), key);
    // Six is the length of "board.", so the limit bounds only the part after it; the 46 and 47
    // rows show whole words are dropped to stay within it.
    QVERIFY(key.size() - 6 <= ZVLocalizationKey::kMaximumLength);
}

void TstZVLocalizationKeys::everyCallSiteFollowsTheRule()
{
    // Unreadable sites fail first, as their English cannot be checked against the rule.
    QVERIFY2(m_unreadable.isEmpty(),
             qPrintable("a board key must be followed by its English text as a string literal: "
                        + m_unreadable.join(", ")));
    // Accepts _2 to _9, or two or more digits not starting with 0; _1, _0 and _02 are no collision
    // numbers. The greedy group takes all before the last underscore: board.connection_closed_2
    // gives board.connection_closed.
    static const QRegularExpression numbered(QStringLiteral(R"(^(.*)_([2-9]|[1-9][0-9]+)$)"));
    QStringList wrong;
    for (const CallSite& site : std::as_const(m_sites)) {
        const QString derived = ZVLocalizationKey::keyForEnglish(site.english);
        if (site.key == derived)
            continue;
        const auto m = numbered.match(site.key);
        if (m.hasMatch() && m.captured(1) == derived)
            continue;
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
        // The first site of a key, in sorted file order, is the reference; later sites with other
        // English are reported with both locations, while repeats with the same text pass.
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
    // Rows come from supportedLanguages, so a newly supported language needs a complete table.
    for (const QString& code : ZVLocalization::supportedLanguages())
        QTest::newRow(qPrintable(code)) << code;
}

void TstZVLocalizationKeys::everyKeyTranslatedInEveryTable()
{
    QFETCH(QString, code);
    // Reads the tables in the source tree, not the copies beside the executable.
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
        // An absent key, a non-string value or an empty string all count as missing.
        if (!value.isString() || text.isEmpty()) {
            problems << site.key + ": missing";
            continue;
        }
        // The English table must repeat the program's text exactly, so the two cannot drift apart.
        if (code == QStringLiteral("en") && text != site.english)
            problems << site.key + ": the English table differs from the text at " + site.where;
        // In a Latin-script table a copied English text can be a real translation, so only
        // other-script tables are checked for it.
        if (otherScriptLanguages().contains(code) && text == site.english
            && !untranslatableKeys().contains(site.key))
            problems << site.key + ": copied English, not translated";
        if (layoutEdges(text) != layoutEdges(site.english))
            problems << site.key + ": the translation's leading or trailing blanks and line breaks differ";
        if (conversionSignature(text) != conversionSignature(site.english))
            problems << site.key + ": the translation's conversions differ from the English text's";
    }
    // A key used at several sites would otherwise repeat the same message once per site.
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(code + ".lang:\n" + problems.join("\n")));
}

// Translations that read wrongly beside what they stand with on screen.
void TstZVLocalizationKeys::textsFitWhereTheyShow_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("wrong");
    // The header tables' title and empty note show over request and response headers alike.
    QTest::newRow("zh headers, not request headers") << "zh" << "board.headers" << QStringLiteral("请求");
    QTest::newRow("zh no headers, not no request headers") << "zh" << "board.no_headers" << QStringLiteral("请求");
    // "Modified" follows "En-têtes" (masculine plural) in the header title.
    QTest::newRow("fr modified, masculine") << "fr" << "board.modified" << QStringLiteral("ées");
}

void TstZVLocalizationKeys::textsFitWhereTheyShow()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QString, wrong);
    QFile file(QStringLiteral(ZD_SOURCE_DIR) + "/resources/BoardLang/" + code + ".lang");
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    // Parse errors are not checked here; a broken file gives an empty text, which fails the next
    // line.
    const QString text = QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
    QVERIFY(!text.isEmpty());
    QVERIFY2(!text.contains(wrong), qPrintable(key + ": " + text));
}

ZD_REGISTER_TEST(TstZVLocalizationKeys)
#include "TstZVLocalizationKeys.moc"
