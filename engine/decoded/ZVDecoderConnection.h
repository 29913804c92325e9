#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/decoded/ZVDecoderFraming.h"

// One connection to the decoder service: a child process started from the service executable,
// with its standard input and output as the request and reply pipe. Replies come back in the
// order the requests went out. Lives on the main thread; reading the pipe never blocks it.
//
// The child's standard error is a pipe of its own, never the program's: what it writes there (a
// decoding library's complaints, a crash report) is kept, its last kMaximumDiagnostics bytes
// only, for diagnostics.
//
// The connection ends (is invalidated) when the child exits or crashes, when the pipe carries
// something that is not a frame of an acceptable size, or when invalidate() is called. Every
// request still waiting then is reported through onInvalidated, once.
class ZVDecoderConnection : public QObject {
    Q_OBJECT
public:
    // The largest reply accepted from the child: a decoded body of the largest message with its
    // text, pretty JSON, tree and thumbnail stays far below it.
    static constexpr std::uint32_t kMaximumReply = 256u << 20;

    // How much of the child's standard error is kept: the latest bytes.
    static constexpr qsizetype kMaximumDiagnostics = 16 * 1024;

    struct Exit {
        bool crashed = false; // ended by a signal
        int status = 0;       // exit status when not crashed
        QByteArray diagnostics; // the end of what it wrote to its standard error; never shown raw
    };

    explicit ZVDecoderConnection(QString executable, QObject* parent = nullptr);
    ~ZVDecoderConnection() override;

    // Launches the child without waiting for it: false only when it cannot be started at all
    // (no executable file there). A child that turns out not to run ends the connection later.
    bool start();
    bool isValid() const { return m_process != nullptr; }
    // True once the child runs; requests sent before then wait here and go out at that moment.
    bool isReady() const { return m_ready; }

    // Writes one request payload, tagged with the caller's request number (kept here, not sent).
    void send(std::uint64_t request, const QByteArray& payload);

    // Ends the child and reports every waiting request.
    void invalidate();

    // The end of what the child has written to its standard error so far.
    const QByteArray& diagnostics() const { return m_diagnostics; }

    std::function<void(std::uint64_t request, const QByteArray& reply)> onReply;
    std::function<void(const std::vector<std::uint64_t>& waiting)> onInvalidated;
    // How the child ended, when it ended on its own.
    std::function<void(const Exit& exit)> onExit;

private:
    void childStarted();
    void write(const QByteArray& payload);
    void readReplies();
    void readDiagnostics();
    void childFinished(int exitCode, QProcess::ExitStatus status);
    void release();

    QString m_executable;
    QProcess* m_process = nullptr;
    ZVDecoderFrameReader m_reader{kMaximumReply};
    std::deque<std::uint64_t> m_waiting;
    bool m_ready = false;
    std::vector<QByteArray> m_unsent; // payloads sent before the child ran
    QByteArray m_diagnostics;
};
