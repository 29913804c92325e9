#pragma once

#include "platform/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The error domain of every failure of the Android debug bridge tool.
inline const QString kZQADBErrorDomain = QStringLiteral("ZQADB");

// One attached Android device as the bridge tool lists it. Only devices in the "device" state are
// listed, so every one is authorized.
struct ZQADBDevice {
    QString serial;
    QString model; // empty when the tool names none
    bool authorized = true;

    bool operator==(const ZQADBDevice& other) const = default;
};

// The program's way to the Android debug bridge tool: finds it on disk and runs it as a child
// process, never through a shell, with a time-out. Stateless; every call blocks its thread until
// the tool ends or the time-out handling is over (the time-out plus about 2 s at most), so callers
// run it on a queue of their own, never on the main thread.
class ZQADBHelper {
public:
    enum ErrorCode : qint64 {
        ErrorNotFound = 1,     // "adb not found"
        ErrorLaunchFailed = 2, // the system's reason, else "adb launch failed"
        ErrorTimedOut = 3,     // "adb command timed out"
        ErrorExitStatus = 4,   // the tool's trimmed output, else "adb exited with status %d"
        ErrorInvalidPort = 5,  // "invalid port"
        ErrorNoFreePort = 6,   // "no free loopback port"
        ErrorOutputTooLarge = 7, // "adb output too large"
    };

    static constexpr double kCommandTimeout = 10.0; // seconds
    static constexpr int kForwardTries = 3;
    // Standard output and standard error together; a tool that prints more is ended.
    static constexpr qsizetype kMaxOutputBytes = 1048576;
    // The device list offers at most as many devices as the USB hub keeps, and skips lines no
    // device entry needs, so that a runaway tool cannot flood the connect window.
    static constexpr qsizetype kMaxDevices = 64;
    static constexpr qsizetype kMaxDeviceLineLength = 1024;

    ZQADBHelper() = delete;

    // The full path of the tool, looked up anew on every call; absent when none is found.
    static std::optional<QString> adbExecutablePath();
    // The candidate paths, in the order they are tried. Relative "PATH" entries are skipped: a
    // tool found through them would depend on the current folder.
    static QStringList adbCandidatePaths();

    // Runs the tool with `arguments`; true when it exits with status 0. `output` receives its
    // standard output followed by its standard error, also for a non-zero status (not after a
    // time-out). `timeout` in seconds.
    static bool runADBWithArguments(const QStringList& arguments, QString* output, zd::Error* error,
                                    double timeout);

    static bool ensureServerRunning();
    // The attached devices in the tool's order; empty when the tool fails.
    static QList<ZQADBDevice> listDevices();
    // The reading of "devices -l" output, apart from running the tool: the first kMaxDevices
    // devices, serials and models without control or format characters.
    static QList<ZQADBDevice> parseDeviceList(const QString& output);
    // Forwards a free loopback port to `devicePort` of the device, trying again (three tries in
    // all) when the probed port was taken before the tool could bind it.
    static bool forwardPort(qint64 devicePort, const QString& serial, qint64* localPort,
                            zd::Error* error);
    static bool removeForwardPort(qint64 localPort, const QString& serial);

    // A port the system has just handed out on 127.0.0.1, or 0 when none could be had.
    static quint16 probeFreeLoopbackPort();
};
