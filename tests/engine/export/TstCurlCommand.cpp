// curl command lines, each run through a POSIX shell with a stand-in curl that reports the
// arguments and standard input it got: what curl would see must be the captured request, byte for
// byte, and the shell must run nothing but the pipe the command spells out.

#include "ExportFixtures.h"
#include "tests/common/OptionalMetaTypes.h"
#include "TestMain.h"

#include "engine/export/ZVHARExporter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using zd::test::exportTunnel;
using zd::test::httpTunnel;

namespace {

// Prints its argument count and each argument, NUL-terminated, then copies its standard input.
const char kFakeCurl[] = "#!/bin/sh\nprintf '%s\\0' \"$#\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\ncat\n";

struct ShellRun {
    bool ok = false;
    QStringList argv;
    QByteArray input;
    QStringList filesLeft;  // what the command left in its working folder besides the stand-in
};

// Writes the script below as curl into a fresh temporary bin folder, puts that folder first on
// PATH, and runs the command from a separate empty work folder that is also HOME. It then splits
// the output into an argument count, that many NUL-terminated arguments, and the rest, which is
// what the script copied from its standard input.
ShellRun runThroughShell(const QString& command) {
    ShellRun run;
    QTemporaryDir bin, work;
    QFile curl(bin.filePath("curl"));
    // If the script cannot be written, ok stays false and the caller's QVERIFY2 fails, printing
    // the command.
    if (!curl.open(QIODevice::WriteOnly) || curl.write(kFakeCurl) < 0)
        return run;
    curl.close();
    // Owner execute permission is needed, or the shell cannot run the file it finds on PATH.
    curl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the temporary bin, /usr/bin and /bin are searched, so curl resolves to the script while
    // tools such as base64, used by piped-body commands, are still found.
    env.insert("PATH", bin.path() + ":/usr/bin:/bin");
    // HOME is the work folder, so anything a command writes under ~ also shows up in filesLeft.
    env.insert("HOME", work.path());
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(work.path());
    // Read by the shell as a pasted line is, not handed over as one argument of its own.
    shell.start("/bin/sh", {"-s"});
    // One newline ends the pasted command, and closing the write channel gives the shell end of
    // input, so it exits after that line.
    shell.write(command.toUtf8() + '\n');
    shell.closeWriteChannel();
    // A timeout, a crash or a non-zero exit, such as a syntax error from broken quoting, leaves ok
    // false.
    if (!shell.waitForFinished(10000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return run;
    const QByteArray out = shell.readAllStandardOutput();
    qsizetype at = out.indexOf('\0');
    if (at < 0)
        return run;
    // The first field is $# from the script. For example, output 2\0-X\0GET\0 gives a count of 2
    // and the arguments -X and GET.
    const int count = out.left(at).toInt();
    qsizetype start = at + 1;
    for (int i = 0; i < count; ++i) {
        at = out.indexOf('\0', start);
        if (at < 0)
            return run;
        run.argv.append(QString::fromUtf8(out.mid(start, at - start)));
        start = at + 1;
    }
    // Everything after the last argument is what cat copied. It is empty when the body was passed
    // as an argument, and it holds the body bytes when the body went through the pipe.
    run.input = out.mid(start);
    // Hidden entries are listed too, so a dotfile made by a command substitution would also be
    // caught.
    run.filesLeft = QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    run.ok = true;
    return run;
}

// The rows expect its Content-Length header to be dropped from the arguments, while Host and
// Content-Type are kept.
const QString kPost = QStringLiteral("POST /p HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n");
// The URL the rows expect for target /p when they do not override host.
const QString kUrl = QStringLiteral("http://example.com/p");

} // namespace

// Each test builds a record with exportTunnel or httpTunnel. argumentsThroughShell runs the
// generated command, layout and pipedBodyLayout compare its exact text, and needsBody checks
// curlCommandNeedsBodyOfTunnelInfo.
class TstCurlCommand : public QObject {
    Q_OBJECT

private slots:
    void argumentsThroughShell_data();
    void argumentsThroughShell();
    void layout();
    void pipedBodyLayout();
    void needsBody_data();
    void needsBody();
};

// Each row gives the record fields, the body passed in, and the exact argv and standard input curl
// must get. An empty argv means the method cannot be written as a token, and the test then expects
// the URL alone.
void TstCurlCommand::argumentsThroughShell_data() {
    QTest::addColumn<QJsonObject>("fields");   // laid over a plain HTTP record
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QByteArray>("input");     // what curl reads on its standard input
    const std::optional<QByteArray> none;
    // Puts the request header text into headerString, keeping any other fields the row adds, such
    // as an overriding host.
    const auto block = [](const QString& text, QJsonObject more = {}) {
        more.insert("headerString", text);
        return more;
    };

    // A body makes curl default to POST, so no -X is written; Content-Length is not passed, since
    // curl sets it.
    QTest::newRow("POST with text body: no -X")
        << block(kPost) << std::optional<QByteArray>("hello")
        << QStringList{"-H", "Host: h", "-H", "Content-Type: text/plain", "--data-binary", "hello", kUrl} << QByteArray();
    // Without a body curl would send GET, so the method must be named.
    QTest::newRow("POST without body: -X POST")
        << block(kPost) << none
        << QStringList{"-X", "POST", "-H", "Host: h", "-H", "Content-Type: text/plain", kUrl} << QByteArray();
    // An empty body counts as none: there is no --data-binary, so -X POST is needed.
    QTest::newRow("empty body counts as none") << block("POST /p HTTP/1.1") << std::optional<QByteArray>("")
                                               << QStringList{"-X", "POST", kUrl} << QByteArray();
    // With --data-binary curl would send POST, so GET is forced with -X.
    QTest::newRow("GET with body: -X GET") << block("GET /p HTTP/1.1") << std::optional<QByteArray>("q")
                                           << QStringList{"-X", "GET", "--data-binary", "q", kUrl} << QByteArray();
    // HEAD is expressed with --head instead of -X.
    QTest::newRow("HEAD: --head, never -X") << block("HEAD /p HTTP/1.1") << none
                                            << QStringList{"--head", kUrl} << QByteArray();
    // Case is kept, and a lower-case get differs from curl's default GET, so -X is still written.
    QTest::newRow("lower-case method: -X") << block("get /p HTTP/1.1") << none
                                           << QStringList{"-X", "get", kUrl} << QByteArray();
    // Characters such as ( and ; cannot appear in a method token, so no -X is written and only the
    // URL reaches curl.
    QTest::newRow("shell marks in the method") << block("P`|&$;( /p HTTP/1.1") << none
                                               << QStringList{} << QByteArray();
    // These marks are token characters, so the method is passed and must arrive literally through
    // the shell quoting.
    QTest::newRow("token marks in the method") << block("P`|&$~' /p HTTP/1.1") << none
                                               << QStringList{"-X", "P`|&$~'", kUrl} << QByteArray();
    // Proxy-Connection, proxy-authorization, Content-Length, transfer-encoding and Proxy-X are all
    // dropped regardless of case, while X-Proxy is kept, so only a name starting with Proxy-
    // matches.
    QTest::newRow("dropped headers")
        << block("GET /p HTTP/1.1\r\nProxy-Connection: k\r\nproxy-authorization: s\r\nContent-Length: 0\r\n"
                 "transfer-encoding: chunked\r\nProxy-X: 1\r\nX-Proxy: 2\r\n")
        << none << QStringList{"-H", "X-Proxy: 2", kUrl} << QByteArray();
    // Accept-Encoding is kept as a header and also adds --compressed, placed after the body and
    // just before the URL.
    QTest::newRow("Accept-Encoding: --compressed before the URL")
        << block("GET /p HTTP/1.1\r\naccept-encoding: gzip\r\nA: b\r\n") << std::optional<QByteArray>("x")
        << QStringList{"-X", "GET", "-H", "accept-encoding: gzip", "-H", "A: b", "--data-binary", "x",
                       "--compressed", kUrl}
        << QByteArray();
    // Single quotes inside the value must survive the single-quote escaping.
    QTest::newRow("quotes in a header value") << block("GET /p HTTP/1.1\r\nX: it's 'q' ''\r\n") << none
                                              << QStringList{"-H", "X: it's 'q' ''", kUrl} << QByteArray();
    // Command substitution, pipes, redirections and backslashes must reach curl unchanged and
    // create no file, which filesLeft checks.
    QTest::newRow("hostile header value")
        << block("GET /p HTTP/1.1\r\nX: $(touch a); `touch b` | touch c & touch d \\' \"e\" > f\r\n") << none
        << QStringList{"-H", "X: $(touch a); `touch b` | touch c & touch d \\' \"e\" > f", kUrl} << QByteArray();
    // The host field sets the host, and ${IFS} brings braces into the URL, which adds -g.
    QTest::newRow("hostile URL")
        << block("GET /$(touch%20a)?x=`touch${IFS}b`&y=';touch${IFS}c;' HTTP/1.1", {{"host", "h.test"}}) << none
        << QStringList{"-g", "http://h.test/$(touch%20a)?x=`touch${IFS}b`&y=';touch${IFS}c;'"} << QByteArray();
    // With an empty host the target alone is the URL, and one starting with a dash follows --url
    // so curl does not take it as an option.
    QTest::newRow("URL beginning with a dash") << block("GET -o./pwned HTTP/1.1", {{"host", ""}}) << none
                                               << QStringList{"--url", "-o./pwned"} << QByteArray();
    // Brackets would be expanded by curl's URL globbing, so -g turns globbing off.
    QTest::newRow("brackets in the query: globbing off")
        << block("GET /api?filter[name]=x HTTP/1.1") << none
        << QStringList{"-g", "http://example.com/api?filter[name]=x"} << QByteArray();
    // Braces also turn globbing off, and -g comes before --data-binary.
    QTest::newRow("braces in the path: globbing off")
        << block("POST /x{a,b} HTTP/1.1") << std::optional<QByteArray>("b")
        << QStringList{"-g", "--data-binary", "b", "http://example.com/x{a,b}"} << QByteArray();
    // An absolute-form target is used as the URL as it is, with its percent escapes untouched.
    QTest::newRow("absolute target: escaped blank stays escaped")
        << block("GET http://example.com/a%20b?q=%20 HTTP/1.1") << none
        << QStringList{"http://example.com/a%20b?q=%20"} << QByteArray();
    // An empty or blank value is written as Name;, which makes curl send the header with no value
    // instead of removing it.
    QTest::newRow("empty header value: name and semicolon")
        << block("GET /p HTTP/1.1\r\nX-Empty:\r\nX-Blank:   \r\nA: b\r\n") << none
        << QStringList{"-H", "X-Empty;", "-H", "X-Blank;", "-H", "A: b", kUrl} << QByteArray();
    // For CONNECT only a URL built from the record's host is left, and the headers and body are
    // dropped.
    QTest::newRow("CONNECT falls back to the URL") << block("CONNECT h:443 HTTP/1.1\r\nA: b\r\n") << std::optional<QByteArray>("x")
                                                   << QStringList{"http://example.com"} << QByteArray();
    // A record with no header block and an empty host gives one empty URL argument.
    QTest::newRow("no method: empty URL") << QJsonObject{{"host", ""}} << none << QStringList{""} << QByteArray();
    // With an empty host the CONNECT target is the URL, and its brackets still add -g.
    QTest::newRow("bracketed fallback: globbing off") << block("CONNECT [::1]:443 HTTP/1.1", {{"host", ""}}) << none
                                                     << QStringList{"-g", "[::1]:443"} << QByteArray();
    // A fallback target starting with a dash also gets --url.
    QTest::newRow("dash URL in the fallback") << block("CONNECT -K/etc/x HTTP/1.1", {{"host", ""}}) << none
                                              << QStringList{"--url", "-K/etc/x"} << QByteArray();

    // A NUL cannot appear in a shell argument, so the body goes through the pipe and curl reads it
    // from @-.
    const QByteArray nul("a\0b'c", 5);
    QTest::newRow("NUL body goes through the pipe") << block("POST /p HTTP/1.1") << std::optional<QByteArray>(nul)
                                                    << QStringList{"--data-binary", "@-", kUrl} << nul;
    // Bytes that are not valid UTF-8 go through the pipe as well, and -X PUT still comes first.
    const QByteArray binary("\xff\xfe\x00\x80\n", 5);
    QTest::newRow("binary body goes through the pipe") << block("PUT /p HTTP/1.1") << std::optional<QByteArray>(binary)
                                                       << QStringList{"-X", "PUT", "--data-binary", "@-", kUrl} << binary;
    // An argument starting with @ would make --data-binary read that file, so such a body goes
    // through the pipe.
    QTest::newRow("@ body never names a file") << block("POST /p HTTP/1.1") << std::optional<QByteArray>("@/etc/passwd")
                                               << QStringList{"--data-binary", "@-", kUrl} << QByteArray("@/etc/passwd");
    // printf directives, backslashes, quotes, $, backticks, a CR and a trailing newline all stay
    // in one argument and must arrive byte for byte.
    const QByteArray awkward("a%sb%%\\n\\\\'\"'$HOME`x`\r\n\n");
    QTest::newRow("awkward text, trailing newline") << block("POST /p HTTP/1.1") << std::optional<QByteArray>(awkward)
                                                    << QStringList{"--data-binary", QString::fromUtf8(awkward), kUrl} << QByteArray();
    // Valid UTF-8, including a byte-order mark and a four-byte character, stays an argument.
    const QByteArray utf8("\xef\xbb\xbf{\"k\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}");
    QTest::newRow("UTF-8 with byte-order mark") << block("POST /p HTTP/1.1") << std::optional<QByteArray>(utf8)
                                                << QStringList{"--data-binary", QString::fromUtf8(utf8), kUrl} << QByteArray();
    // A body that looks like options stays the value of --data-binary and is not read by curl as
    // -X.
    QTest::newRow("dash body") << block("POST /p HTTP/1.1") << std::optional<QByteArray>("-X DELETE")
                               << QStringList{"--data-binary", "-X DELETE", kUrl} << QByteArray();
    // Linux refuses a single argument over 128 KiB: a larger text reaches curl on its input.
    const QByteArray largest(64 * 1024, 'a');
    // 64 KiB is under the per-argument limit, so the body is still passed inline; the switch to
    // the pipe lies between this size and 200 KiB.
    QTest::newRow("64 KiB text stays an argument") << block("POST /p HTTP/1.1") << std::optional<QByteArray>(largest)
                                                   << QStringList{"--data-binary", QString::fromLatin1(largest), kUrl}
                                                   << QByteArray();
    // Above the limit the body, including its shell-sensitive tail, must arrive intact through the
    // pipe.
    const QByteArray large = QByteArray(200 * 1024, 'b') + "%s %% \\n'\"$HOME`x`\n";
    QTest::newRow("200 KiB text goes to curl's input") << block("POST /p HTTP/1.1") << std::optional<QByteArray>(large)
                                                       << QStringList{"--data-binary", "@-", kUrl} << large;
    // curl would collapse . and .. segments, so --path-as-is keeps the path as captured.
    QTest::newRow("dot segments: the path as it is")
        << block("GET /a/../b/./c HTTP/1.1") << none
        << QStringList{"--path-as-is", "http://example.com/a/../b/./c"} << QByteArray();
    // A trailing .. segment also needs the option.
    QTest::newRow("a trailing dot segment") << block("GET /a/.. HTTP/1.1") << none
                                            << QStringList{"--path-as-is", "http://example.com/a/.."} << QByteArray();
    // Dots that are not whole segments, or that come after ? or #, need no option.
    QTest::newRow("dots in names and in the query: no option")
        << block("GET /.well-known/a..b/.../c?next=/../x#/./y HTTP/1.1") << none
        << QStringList{"http://example.com/.well-known/a..b/.../c?next=/../x#/./y"} << QByteArray();
}

// Builds the command for record id 1 and runs it; the arguments, standard input and empty work
// folder must all match.
void TstCurlCommand::argumentsThroughShell() {
    QFETCH(QJsonObject, fields);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(QStringList, argv);
    QFETCH(QByteArray, input);
    const QString command = ZVHARExporter::curlCommandForTunnelInfo(*exportTunnel(1, fields), body);
    const ShellRun run = runThroughShell(command);
    QVERIFY2(run.ok, qPrintable(command));
    if (argv.isEmpty())  // the method cannot be one: the URL alone
        argv = QStringList{kUrl};
    QCOMPARE(run.argv, argv);
    QCOMPARE(run.input, input);
    // Any entry here means the shell ran more than curl, for example a touch from the rows with
    // shell marks.
    QCOMPARE(run.filesLeft, QStringList());
}

// Compares the exact text. Each option ends its line with space and backslash, values are
// single-quoted with an embedded ' written as '\'', and the order is -X, headers, --data-binary,
// --compressed, then the URL.
void TstCurlCommand::layout() {
    const QString command = ZVHARExporter::curlCommandForTunnelInfo(
        *httpTunnel(1, "PUT /p HTTP/1.1\r\nA: it's\r\nAccept-Encoding: br\r\n"), QByteArray("x"));
    QCOMPARE(command, QString("curl -X 'PUT' \\\n"
                              "  -H 'A: it'\\''s' \\\n"
                              "  -H 'Accept-Encoding: br' \\\n"
                              "  --data-binary 'x' \\\n"
                              "  --compressed \\\n"
                              "  'http://example.com/p'"));
    // A CONNECT record with an empty host and no body is one line: curl and the quoted target.
    QCOMPARE(ZVHARExporter::curlCommandForTunnelInfo(*httpTunnel(1, "CONNECT h:1 HTTP/1.1", QString(), {{"host", ""}}),
                                                     std::nullopt),
             QString("curl 'h:1'"));
}

// A binary body is embedded base64-encoded and decoded into curl's input, and the @- after
// --data-binary is left unquoted.
void TstCurlCommand::pipedBodyLayout() {
    const QString command = ZVHARExporter::curlCommandForTunnelInfo(*httpTunnel(1, "POST /p HTTP/1.1"),
                                                                    QByteArray("\0\1", 2));
    QCOMPARE(command, QString("printf '%s' 'AAE=' | base64 --decode | curl \\\n"
                              "  --data-binary @- \\\n"
                              "  'http://example.com/p'"));
}

// The body is needed only when the record hasSend, the method is not CONNECT in any case, and the
// headers announce a body through a positive Content-Length or a non-empty Transfer-Encoding.
void TstCurlCommand::needsBody_data() {
    QTest::addColumn<QString>("block");  // "<none>" for no request header block
    QTest::addColumn<bool>("hasSend");
    QTest::addColumn<bool>("needs");
    QTest::newRow("Content-Length") << "POST / HTTP/1.1\r\nContent-Length: 5\r\n" << true << true;
    QTest::newRow("no hasSend") << "POST / HTTP/1.1\r\nContent-Length: 5\r\n" << false << false;
    QTest::newRow("CONNECT") << "connect h:443 HTTP/1.1\r\nContent-Length: 5\r\n" << true << false;
    QTest::newRow("zero length") << "POST / HTTP/1.1\r\nContent-Length: 0\r\n" << true << false;
    QTest::newRow("negative length") << "POST / HTTP/1.1\r\nContent-Length: -4\r\n" << true << false;
    // The name matches in any case, and the length is read from its leading digits, so 12abc
    // counts as 12.
    QTest::newRow("leading integer") << "POST / HTTP/1.1\r\ncontent-length: 12abc\r\n" << true << true;
    QTest::newRow("chunked, no length") << "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" << true << true;
    // An empty Transfer-Encoding announces nothing, but the Content-Length of 3 still does.
    QTest::newRow("empty Transfer-Encoding, length") << "POST / HTTP/1.1\r\nTransfer-Encoding:\r\nContent-Length: 3\r\n" << true << true;
    QTest::newRow("neither") << "POST / HTTP/1.1\r\nTransfer-Encoding:\r\n" << true << false;
    QTest::newRow("no block") << "<none>" << true << false;
}

void TstCurlCommand::needsBody() {
    QFETCH(QString, block);
    QFETCH(bool, hasSend);
    QFETCH(bool, needs);
    QJsonObject fields{{"hasSend", hasSend}};
    // Without headerString the record has no request header block, which never needs a body.
    if (block != QLatin1String("<none>"))
        fields.insert("headerString", block);
    QCOMPARE(ZVHARExporter::curlCommandNeedsBodyOfTunnelInfo(*exportTunnel(1, fields)), needs);
}

ZD_REGISTER_TEST(TstCurlCommand)
#include "TstCurlCommand.moc"
