/*
 * Finds and runs the Android debug bridge tool and reads its results. runADBWithArguments() runs
 * every tool command: it resolves the path through adbExecutablePath(), runs it through
 * zqRunChildProcess() with a time-out and an output cap, and maps each outcome to an error in
 * kZQADBErrorDomain. listDevices(), forwardPort() and the other commands build on it.
 * forwardPort() pairs a freshly probed loopback port with the device port.
 */
#include "link/devices/ZQADBHelper.h"

#include "link/devices/ZQChildProcess.h"
#include "platform/Queue.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

zd::Error adbError(qint64 code, const QString& description)
{
    return zd::Error(kZQADBErrorDomain, code, description);
}

// Every error out-parameter may be null; the error is then dropped.
void setError(zd::Error* out, const zd::Error& error)
{
    if (out)
        *out = error;
}

QString environmentValue(const char* name)
{
    return qEnvironmentVariable(name);
}

// Strict UTF-8: a tool that prints anything else gives no text rather than a guessed one.
QString decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Applied to each stream apart (see runADBWithArguments), so invalid UTF-8 in one stream
    // empties only that stream's share of the combined text.
    return decoder.hasError() ? QString() : text;
}

// Text the tool printed, fit for one line of a menu: no control characters (escape sequences,
// bells, line breaks) and no format characters (direction overrides, invisible joiners).
QString printable(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            out += c;
    }
    return out;
}

// For example, 5555 gives "tcp:5555", the form the tool's forward command takes on both sides.
QString forwardSpec(qint64 port)
{
    return QStringLiteral("tcp:%1").arg(port);
}

} // namespace

QStringList ZQADBHelper::adbCandidatePaths()
{
    QStringList candidates;
    // Order is SDK variables, then PATH, then fixed places; duplicates are not removed, so one
    // path may be checked twice.
    for (const char* variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
        const QString sdk = environmentValue(variable);
        if (!sdk.isEmpty())
            candidates << QDir(sdk).filePath(QStringLiteral("platform-tools/adb"));
    }
    // Empty entries, which a shell reads as the current folder, are dropped here just like
    // relative ones below.
    const QStringList pathEntries = environmentValue("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : pathEntries) {
        // A relative entry ("." or "bin") would run whatever the current folder holds.
        if (QDir::isAbsolutePath(entry))
            candidates << QDir(entry).filePath(QStringLiteral("adb"));
    }
    candidates << QStringLiteral("/usr/local/bin/adb") << QStringLiteral("/opt/homebrew/bin/adb")
               << QDir(QDir::homePath()).filePath(QStringLiteral("Library/Android/sdk/platform-tools/adb"))
               << QStringLiteral("/usr/bin/adb");
    return candidates;
}

std::optional<QString> ZQADBHelper::adbExecutablePath()
{
    for (const QString& candidate : adbCandidatePaths()) {
        const QFileInfo info(candidate);
        // The first executable regular file wins; a directory named adb or a file without execute
        // permission is passed over.
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

bool ZQADBHelper::runADBWithArguments(const QStringList& arguments, QString* output, zd::Error* error,
                                      double timeout)
{
    const std::optional<QString> tool = adbExecutablePath();
    if (!tool) {
        setError(error, adbError(ErrorNotFound, QStringLiteral("adb not found")));
        return false;
    }
    // A non-positive time-out becomes zero: unless the child has already ended at the first check,
    // it is stopped and reported as timed out.
    const auto limit = zd::secondsToDuration(timeout > 0 ? timeout : 0);
    const ZQChildResult run = zqRunChildProcess(*tool, arguments, limit, kMaxOutputBytes);
    switch (run.outcome) {
    case ZQChildResult::LaunchFailed: {
        // A zero launch error carries no system reason, so the fixed text is used.
        const QString reason = run.launchError ? QString::fromLocal8Bit(std::strerror(run.launchError))
                                               : QString();
        setError(error, adbError(ErrorLaunchFailed,
                                 reason.isEmpty() ? QStringLiteral("adb launch failed") : reason));
        return false;
    }
    case ZQChildResult::TimedOut:
        setError(error, adbError(ErrorTimedOut, QStringLiteral("adb command timed out")));
        return false;
    case ZQChildResult::OutputTooLarge:
        setError(error, adbError(ErrorOutputTooLarge, QStringLiteral("adb output too large")));
        return false;
    case ZQChildResult::Exited:
        break;
    }

    // Standard output comes first, then standard error, with no separator between them.
    const QString combined = decodeUtf8(run.standardOutput) + decodeUtf8(run.standardError);
    if (output)
        *output = combined;
    // A child ended by a signal reports 128 plus the signal number, so it fails here too.
    if (run.status == 0)
        return true;
    // The tool's own text becomes the error description; forwardPort() looks for "Address already
    // in use" in it.
    const QString trimmed = combined.trimmed();
    setError(error, adbError(ErrorExitStatus,
                             trimmed.isEmpty()
                                 ? QStringLiteral("adb exited with status %1").arg(run.status)
                                 : trimmed));
    return false;
}

bool ZQADBHelper::ensureServerRunning()
{
    // Output and error are discarded; only success or failure comes back.
    return runADBWithArguments({QStringLiteral("start-server")}, nullptr, nullptr, kCommandTimeout);
}

QList<ZQADBDevice> ZQADBHelper::listDevices()
{
    QString output;
    // A failing run yields an empty list, the same as no device attached.
    if (!runADBWithArguments({QStringLiteral("devices"), QStringLiteral("-l")}, &output, nullptr,
                             kCommandTimeout))
        return {};
    return parseDeviceList(output);
}

QList<ZQADBDevice> ZQADBHelper::parseDeviceList(const QString& output)
{
    // Splitting on either character leaves empty pieces for "\r\n" endings; the empty-line check
    // below skips them.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]"));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QList<ZQADBDevice> devices;
    for (const QString& rawLine : output.split(lineBreaks)) {
        // The cap counts accepted devices, not lines read.
        if (devices.size() >= kMaxDevices)
            break;
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.size() > kMaxDeviceLineLength ||
            line.startsWith(QLatin1String("List of devices")))
            continue;
        const QStringList pieces = line.split(whiteSpace, Qt::SkipEmptyParts);
        // For example, "emulator-5554 device product:sdk model:Pixel_7" gives serial
        // "emulator-5554" and model "Pixel_7"; a line whose second field is "offline" or
        // "unauthorized" is dropped.
        if (pieces.size() < 2 || pieces.at(1) != QLatin1String("device"))
            continue;
        ZQADBDevice device;
        device.serial = printable(pieces.at(0));
        // Every piece is checked, so when several start with "model:" the last one wins.
        for (const QString& piece : pieces) {
            if (piece.startsWith(QLatin1String("model:")))
                device.model = printable(piece.mid(6));
        }
        // A serial made only of stripped characters ends up empty and its line is skipped.
        if (device.serial.isEmpty())
            continue;
        devices << device;
    }
    return devices;
}

quint16 ZQADBHelper::probeFreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname() then reads the chosen port back.
    address.sin_port = 0;
    quint16 port = 0;
    socklen_t length = sizeof address;
    // The socket is closed at once, so the port is free only until some other bind takes it;
    // forwardPort() retries for that case.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool ZQADBHelper::forwardPort(qint64 devicePort, const QString& serial, qint64* localPort,
                              zd::Error* error)
{
    // Checked before any tool run; `localPort` gets no such check in removeForwardPort().
    if (devicePort < 1 || devicePort > 65535) {
        setError(error, adbError(ErrorInvalidPort, QStringLiteral("invalid port")));
        return false;
    }
    zd::Error last;
    for (int attempt = 0; attempt < kForwardTries; ++attempt) {
        const quint16 port = probeFreeLoopbackPort();
        // When probing fails, the loop stops; the error then comes from an earlier try, if any.
        if (port == 0)
            break;
        zd::Error runError;
        if (runADBWithArguments({QStringLiteral("-s"), serial, QStringLiteral("forward"),
                                 forwardSpec(port), forwardSpec(devicePort)},
                                nullptr, &runError, kCommandTimeout)) {
            if (localPort)
                *localPort = port;
            return true;
        }
        // Kept so that when every try hits a taken port, the last tool error is reported.
        last = runError;
        // The probed port was taken between the probe and the tool's own bind: probe again.
        if (!runError.localizedDescription.contains(QLatin1String("Address already in use"))) {
            setError(error, runError);
            return false;
        }
    }
    // `last` is still empty only when the first probe failed before any run, giving
    // ErrorNoFreePort.
    setError(error, last ? last : adbError(ErrorNoFreePort, QStringLiteral("no free loopback port")));
    return false;
}

bool ZQADBHelper::removeForwardPort(qint64 localPort, const QString& serial)
{
    return runADBWithArguments({QStringLiteral("-s"), serial, QStringLiteral("forward"),
                                QStringLiteral("--remove"), forwardSpec(localPort)},
                               nullptr, nullptr, kCommandTimeout);
}
