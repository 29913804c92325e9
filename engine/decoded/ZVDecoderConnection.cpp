#include "engine/decoded/ZVDecoderConnection.h"

#include <QCoreApplication>
#include <QFileInfo>

ZVDecoderConnection::ZVDecoderConnection(QString executable, QObject* parent)
    : QObject(parent), m_executable(std::move(executable))
{
}

ZVDecoderConnection::~ZVDecoderConnection()
{
    release();
}

bool ZVDecoderConnection::start()
{
    // Only what can be told without waiting for the child: the main thread never blocks on it.
    const QFileInfo program(m_executable);
    if (!program.isFile() || !program.isExecutable())
        return false;
    auto* process = new QProcess;
    process->setProgram(m_executable);
    // A child that may be running hostile input gets no way to the program's own standard error
    // (a terminal, or a log it could overwrite); its own goes to a pipe read here.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QIODevice::ReadWrite);
    if (process->state() == QProcess::NotRunning) {
        delete process;
        return false;
    }
    m_process = process;
    connect(process, &QProcess::started, this, &ZVDecoderConnection::childStarted);
    connect(process, &QProcess::readyReadStandardOutput, this, [this] { readReplies(); });
    connect(process, &QProcess::readyReadStandardError, this, [this] { readDiagnostics(); });
    connect(process, &QProcess::finished, this, &ZVDecoderConnection::childFinished);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash also arrives as finished(); a child that never ran, and read and write
        // failures, end the connection here.
        if (error == QProcess::FailedToStart || error == QProcess::ReadError
            || error == QProcess::WriteError)
            invalidate();
    });
    return true;
}

void ZVDecoderConnection::childStarted()
{
    if (!m_process)
        return;
    m_ready = true;
    std::vector<QByteArray> unsent;
    unsent.swap(m_unsent);
    for (const QByteArray& payload : unsent)
        write(payload);
}

void ZVDecoderConnection::send(std::uint64_t request, const QByteArray& payload)
{
    if (!m_process) {
        // Reported on a later pass, never inside the caller's own call.
        QMetaObject::invokeMethod(
            this, [this, request] {
                if (onInvalidated)
                    onInvalidated({request});
            },
            Qt::QueuedConnection);
        return;
    }
    m_waiting.push_back(request);
    if (m_ready)
        write(payload);
    else
        m_unsent.push_back(payload); // shared, not copied
}

void ZVDecoderConnection::write(const QByteArray& payload)
{
    // Header and payload go separately: the process's write buffer shares the payload instead of
    // copying a message of up to 4 MiB into a frame first.
    m_process->write(ZVDecoderFrameHeader(payload.size()));
    m_process->write(payload);
}

void ZVDecoderConnection::readReplies()
{
    if (!m_process)
        return;
    m_reader.append(m_process->readAllStandardOutput());
    while (m_process) {
        auto next = m_reader.next();
        if (next.status == ZVDecoderFrameReader::Status::NeedMore) {
            // A reply declared longer than we accept ends the child now, not after it has
            // streamed up to 4 GiB at us.
            if (m_reader.isSkipping())
                invalidate();
            return;
        }
        if (next.status == ZVDecoderFrameReader::Status::Oversized || m_waiting.empty()) {
            // More than we accept, or a reply nobody asked for: the child is not to be trusted.
            invalidate();
            return;
        }
        const std::uint64_t request = m_waiting.front();
        m_waiting.pop_front();
        if (onReply)
            onReply(request, next.payload); // may invalidate this connection
    }
}

void ZVDecoderConnection::readDiagnostics()
{
    if (!m_process)
        return;
    // Drained as it comes, so that a chatty child neither blocks on a full pipe nor grows us.
    m_diagnostics.append(m_process->readAllStandardError());
    if (m_diagnostics.size() > kMaximumDiagnostics)
        m_diagnostics.remove(0, m_diagnostics.size() - kMaximumDiagnostics);
}

void ZVDecoderConnection::childFinished(int exitCode, QProcess::ExitStatus status)
{
    readReplies(); // replies written just before the end still count
    if (!m_process)
        return;
    readDiagnostics();
    const Exit exit{status == QProcess::CrashExit, status == QProcess::CrashExit ? 0 : exitCode,
                    m_diagnostics};
    if (onExit)
        onExit(exit);
    invalidate();
}

void ZVDecoderConnection::invalidate()
{
    if (!m_process)
        return;
    release();
    std::vector<std::uint64_t> waiting(m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    if (onInvalidated)
        onInvalidated(waiting);
}

void ZVDecoderConnection::release()
{
    QProcess* process = m_process;
    if (!process)
        return;
    m_process = nullptr;
    m_ready = false;
    m_unsent.clear();
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Reap the child without blocking the main thread; the process object goes with it. Should
    // the program quit first, the application object takes it along.
    process->setParent(QCoreApplication::instance());
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) // never ran, so no finished() comes
            process->deleteLater();
    });
    process->kill();
}
