// The Android kind of the communication client: a debug-bridge port forward, then TCP to the
// loopback address as the host kind does.

#include "link/client/YKComClientManager.h"

#include "link/devices/ZQADBHelper.h"

namespace {

const QString kLoopbackHost = QStringLiteral("127.0.0.1");

} // namespace

void YKComClientManager::startWithAndroidSerial(const QString& serial, qint64 port, const QString& password)
{
    stop(); // also removes a forward made by an earlier start
    // Refused here, as the other kinds refuse it, before any tool runs.
    if (!isValidPort(port)) {
        reportDisconnectOnce(m_generation.load(), invalidPortMessage(port));
        return;
    }
    quint64 generation = 0;
    zd::QueuePtr queue;
    {
        std::lock_guard lock(m_lock);
        generation = m_generation.load();
        if (!m_androidQueue)
            m_androidQueue = zd::Queue::serial(QStringLiteral("ZQ.Android.forwardQueue"));
        queue = m_androidQueue;
    }
    // The tool may take up to three tries of its whole time-out: never on the caller's thread,
    // which is the main thread when a board opens.
    const std::weak_ptr<YKComClientManager> weak = weak_from_this();
    queue->async([weak, generation, serial, port, password] {
        {
            const auto self = weak.lock();
            if (!self || !self->isCurrent(generation))
                return; // stopped or started again before the tool ran: nothing to set up
        }
        qint64 localPort = 0;
        zd::Error error;
        const bool forwarded = ZQADBHelper::forwardPort(port, serial, &localPort, &error);
        const auto self = weak.lock();
        if (!self) {
            if (forwarded)
                ZQADBHelper::removeForwardPort(localPort, serial);
            return;
        }
        const QString failure = error.localizedDescription.isEmpty() ? QStringLiteral("adb forward failed")
                                                                     : error.localizedDescription;
        self->finishAndroidForward(generation, serial,
                                   forwarded ? std::optional<qint64>(localPort) : std::nullopt, failure,
                                   password);
    });
}

void YKComClientManager::finishAndroidForward(quint64 generation, const QString& serial,
                                              std::optional<qint64> localPort, const QString& failure,
                                              const QString& password)
{
    if (!localPort) {
        // Dropped by the report itself when a stop or a new start came meanwhile.
        reportDisconnectOnce(generation, failure);
        return;
    }
    std::unique_lock lock(m_lock);
    if (!isCurrent(generation)) {
        // Stopped while the tool ran: the forward exists only now, so it goes now.
        lock.unlock();
        ZQADBHelper::removeForwardPort(*localPort, serial);
        return;
    }
    // Still under the lock, so that a stop() on another thread comes either before the check
    // above or after the forward is recorded, and removes it either way. The start's own stop()
    // ended the earlier attempt, so the host start's stop() finds no timer or socket to wait for.
    startWithHost(kLoopbackHost, *localPort, password);
    m_androidForwardSerial = serial;
    m_androidForwardLocalPort = *localPort;
}

void YKComClientManager::removeAndroidForward()
{
    QString serial;
    qint64 localPort = 0;
    {
        std::lock_guard lock(m_lock);
        serial = std::exchange(m_androidForwardSerial, QString());
        localPort = std::exchange(m_androidForwardLocalPort, 0);
    }
    if (serial.isEmpty() || localPort <= 0)
        return;
    zd::Queue::globalDefault()->async([serial, localPort] {
        ZQADBHelper::removeForwardPort(localPort, serial);
    });
}
