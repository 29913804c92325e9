/*
 * Checks an exported HAR file with the har-validator package under node, and reads its bodies back
 * without using the exporter. There are three outcomes. The result is absent when node, npm or the
 * globally installed package can't be found, so the caller can skip. It is an empty array with
 * `problem` filled when node fails. Otherwise it is the script's JSON list of each entry's
 * connection and bodies.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <optional>

namespace zd::test {

// Runs the validator and the independent read-back in node; absent when node or the validator
// package is missing.
inline std::optional<QByteArray> validateHar(const QString& harPath, QString* problem) {
    const QString node = QStandardPaths::findExecutable("node");
    const QString npm = QStandardPaths::findExecutable("npm");
    if (node.isEmpty() || npm.isEmpty())
        return std::nullopt;
    // `npm root -g` prints the global modules folder. An npm that runs past 30 seconds counts as
    // missing tooling, not as a failed check.
    QProcess root;
    root.start(npm, {"root", "-g"});
    if (!root.waitForFinished(30000))
        return std::nullopt;
    const QString modules = QString::fromUtf8(root.readAllStandardOutput()).trimmed();
    if (!QFile::exists(modules + "/har-validator/package.json"))
        return std::nullopt;
    // Validates, then prints each entry's bodies as Base64 of the bytes they stand for.
    const QString script = QStringLiteral(R"JS(
const fs = require('fs');
const validator = require(process.argv[1] + '/har-validator');
const har = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
validator.har(har).then(() => {
  const out = har.log.entries.map(e => {
    const r = { connection: e.connection };
    const post = e.request.postData;
    if (post) r.request = Buffer.from(post.text, post.comment === 'text is base64-encoded' ? 'base64' : 'utf8').toString('base64');
    const c = e.response.content;
    if (c.text !== undefined) r.response = Buffer.from(c.text, c.encoding === 'base64' ? 'base64' : 'utf8').toString('base64');
    return r;
  });
  process.stdout.write(JSON.stringify(out));
}).catch(err => { process.stderr.write(JSON.stringify(err.errors || String(err))); process.exit(1); });
)JS");
    QProcess run;
    run.start(node, {"-e", script, modules, harPath});
    // A time-out and a nonzero exit both land here. `problem` is written without a check, so it
    // must not be null, and it keeps at most 4000 characters of the errors.
    if (!run.waitForFinished(60000) || run.exitCode() != 0) {
        *problem = QString::fromUtf8(run.readAllStandardError()).left(4000);
        return QByteArray();
    }
    return run.readAllStandardOutput();
}

} // namespace zd::test
