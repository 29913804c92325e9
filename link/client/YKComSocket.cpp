#include "link/client/YKComSocket.h"

#include "link/client/YKSocketErrorText.h"
#include "platform/Clock.h"
#include "platform/Timer.h"

#include <QByteArrayView>
#include <QLocalSocket>
#include <QPointer>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>

namespace {

const QByteArrayView kDelimiter("\xDB\xBC", 2);

// Qt buffers everything a socket receives unless told otherwise; with a bound it stops taking
// bytes from the kernel until they are read, so a peer cannot grow our memory while no read is
// armed.
constexpr qint64 kSocketBufferLength = 1024 * 1024;

// The buffers' capacity that is always kept.
constexpr qsizetype kKeptCapacity = YKComHighWater::kSmallLength;

// Where the delimiter starts in `data` at or after `from`, -1 when it is not there (yet). The
// first byte is looked for with memchr, many bytes a step: Qt's own search hashes its way through
// every byte of a needle this short, milliseconds for a frame of megabytes.
qsizetype delimiterIn(QByteArrayView data, qsizetype from)
{
    const char* const begin = data.data();
    const char* const end = begin + data.size();
    for (const char* p = begin + from; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, kDelimiter[0], size_t(end - p)));
        if (!p || p + 1 == end)
            return -1;
        if (p[1] == kDelimiter[1])
            return p - begin;
    }
    return -1;
}

// How long, in unscaled time, is left of `timeout` once `elapsed` of real time has passed.
zd::Duration unscaledRemaining(zd::Duration timeout, std::chrono::steady_clock::duration elapsed)
{
    const auto left = zd::scaled(timeout) - std::chrono::duration_cast<zd::Duration>(elapsed);
    if (left <= zd::Duration::zero())
        return zd::Duration::zero();
    return zd::Duration(zd::Duration::rep(double(left.count()) / zd::timeScale()));
}

} // namespace

YKComSocket::YKComSocket(zd::QueuePtr queue, Callbacks callbacks)
    : m_queue(std::move(queue)), m_cb(std::move(callbacks))
{
}

YKComSocket::~YKComSocket()
{
    close();
}

void YKComSocket::attach(QIODevice* device)
{
    m_device = device;
    connect(device, &QIODevice::readyRead, this, [this] { drainReads(); });
    connect(device, &QIODevice::bytesWritten, this, [this](qint64 n) { onBytesWritten(n); });
}

void YKComSocket::readFrom(QIODevice* device)
{
    attach(device);
    m_connected = true;
}

void YKComSocket::connectToPath(const QString& path, zd::Duration timeout)
{
    m_local = new QLocalSocket(this);
    m_local->setReadBufferSize(kSocketBufferLength);
    attach(m_local);
    connect(m_local, &QLocalSocket::connected, this, [this] { onConnected(); });
    connect(m_local, &QLocalSocket::errorOccurred, this,
            [this](QLocalSocket::LocalSocketError error) { fail(YKSocketErrorText::forLocalSocket(error)); });
    connect(m_local, &QLocalSocket::disconnected, this, [this] { fail(QString()); });

    m_connectTimer = zd::Timer::create(m_queue, [guard = QPointer<YKComSocket>(this)] {
        if (guard && !guard->m_connected)
            guard->fail(YKSocketErrorText::timedOut());
    });
    m_connectTimer->setSchedule(timeout, zd::Duration::zero(), std::chrono::milliseconds(100));
    m_connectTimer->resume();
    m_local->connectToServer(path, QIODevice::ReadWrite);
}

void YKComSocket::connectToHost(const QString& host, quint16 port)
{
    m_tcp = new QTcpSocket(this);
    m_tcp->setReadBufferSize(kSocketBufferLength);
    attach(m_tcp);
    connect(m_tcp, &QTcpSocket::connected, this, [this] { onConnected(); });
    connect(m_tcp, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { fail(YKSocketErrorText::forTcpSocket(error)); });
    connect(m_tcp, &QTcpSocket::disconnected, this, [this] { fail(QString()); });
    m_tcp->connectToHost(host, port);
}

qintptr YKComSocket::descriptor() const
{
    if (m_local)
        return m_local->socketDescriptor();
    if (m_tcp)
        return m_tcp->socketDescriptor();
    return -1;
}

void YKComSocket::onConnected()
{
    if (m_ended || m_connected)
        return;
    m_connected = true;
    if (m_connectTimer) {
        m_connectTimer->cancel();
        m_connectTimer.reset();
    }
    if (m_tcp)
        m_tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_cb.connected)
        m_cb.connected();
}

void YKComSocket::write(const QByteArray& bytes, qint64 tag, zd::Duration timeout)
{
    if (m_ended || !m_device || bytes.isEmpty())
        return;
    m_queued += bytes.size();
    m_writes.push_back({m_queued, tag, std::chrono::steady_clock::now(), timeout});
    const qsizetype sent = sendNow(bytes);
    // What the system did not take waits in Qt's buffer, and so does anything written after it.
    const qint64 rest = bytes.size() - sent;
    if (rest > 0 && m_device->write(bytes.constData() + sent, rest) != rest) {
        fail(m_local ? YKSocketErrorText::forLocalSocket(m_local->error())
             : m_tcp ? YKSocketErrorText::forTcpSocket(m_tcp->error())
                     : m_device->errorString());
        return;
    }
    if (sent > 0) {
        QPointer<YKComSocket> guard(this);
        onBytesWritten(sent);
        if (!guard || m_ended)
            return;
    }
    armWriteTimer();
}

qsizetype YKComSocket::sendNow(QByteArrayView bytes)
{
    // Qt's own write only buffers: it switches the write notifier on, the event loop turns to find
    // the socket writable, writes, and switches the notifier off again, each switch waking the
    // loop once more. That was two extra turns and three wake-ups of this thread per request.
    // While Qt holds nothing unsent, the frame goes to the system at once; a refusal of any kind is
    // left to Qt's write, which reports it as before.
    if (!m_connected || m_ended || m_device->bytesToWrite() > 0)
        return 0;
    const qintptr fd = descriptor();
    if (fd < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::send(int(fd), bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return qsizetype(n);
        if (errno != EINTR)
            return 0;
    }
}

void YKComSocket::onBytesWritten(qint64 n)
{
    m_written += n;
    QPointer<YKComSocket> guard(this);
    while (guard && !m_ended && !m_writes.empty() && m_writes.front().end <= m_written) {
        const qint64 tag = m_writes.front().tag;
        m_writes.pop_front();
        if (m_cb.wrote)
            m_cb.wrote(tag);
    }
}

void YKComSocket::armWriteTimer()
{
    if (m_writeTimerArmed || m_writes.empty())
        return;
    if (!m_writeTimer) {
        m_writeTimer = zd::Timer::create(m_queue, [guard = QPointer<YKComSocket>(this)] {
            if (guard)
                guard->writeTimerFired();
        });
    }
    const PendingWrite& head = m_writes.front();
    m_writeTimerArmed = true;
    m_writeTimer->setSchedule(
        unscaledRemaining(head.timeout, std::chrono::steady_clock::now() - head.issued),
        zd::Duration::zero(), std::chrono::milliseconds(100));
    m_writeTimer->resume();
}

void YKComSocket::writeTimerFired()
{
    m_writeTimerArmed = false;
    if (m_ended || m_writes.empty())
        return;
    // A queue kept busy past the deadline (a large frame, a loaded machine) has not yet handed its
    // writes to the system, and its timer comes before the socket's own turn: that is no peer
    // refusing them. What the system takes now is written; only what it still refuses is late.
    QPointer<YKComSocket> guard(this);
    if (m_tcp)
        m_tcp->flush();
    else if (m_local)
        m_local->flush();
    if (!guard || m_ended || m_writes.empty())
        return;
    const PendingWrite& head = m_writes.front();
    if (std::chrono::steady_clock::now() - head.issued >= zd::scaled(head.timeout)) {
        fail(YKSocketErrorText::timedOut());
        return;
    }
    armWriteTimer();
}

void YKComSocket::readToDelimiter()
{
    if (m_ended)
        return;
    m_readArmed = true;
    drainReads();
}

void YKComSocket::drainReads()
{
    // A read armed from inside the read callback is served by the loop below, not by recursion,
    // so a burst of buffered frames does not deepen the stack.
    if (m_draining)
        return;
    QPointer<YKComSocket> guard(this);
    m_draining = true;
    while (guard && m_readArmed && !m_ended && m_device) {
        const QByteArrayView unread = QByteArrayView(m_in).sliced(m_inPos);
        const qsizetype at = delimiterIn(unread, m_scanFrom);
        if (at < 0) {
            if (unread.size() >= kMaxReadLength) {
                m_draining = false;
                fail(QStringLiteral("Read operation reached its maximum length"));
                return;
            }
            m_scanFrom = std::max<qsizetype>(0, unread.size() - 1);
            // Take from the socket only what can still belong to the frame being read, and only
            // while no whole frame is waiting here: an engine that sends faster than frames are
            // handled then fills the kernel's buffers and is slowed down, not our memory.
            if (m_device->bytesAvailable() <= 0)
                break;
            const qsizetype wanted =
                qsizetype(std::min<qint64>(kMaxReadLength - unread.size(), m_device->bytesAvailable()));
            if (m_inPos > 0 && m_inPos >= m_in.size() / 2) {
                m_in.remove(0, m_inPos);
                m_inPos = 0;
            }
            const qsizetype had = m_in.size();
            m_in.resize(had + wanted);
            const qint64 got = m_device->read(m_in.data() + had, wanted);
            m_in.resize(had + std::max<qint64>(got, 0));
            if (got <= 0)
                break;
            continue;
        }
        const qsizetype length = at + kDelimiter.size();
        if (length > kMaxReadLength) {
            m_draining = false;
            fail(QStringLiteral("Read operation reached its maximum length"));
            return;
        }
        // The buffers keep the capacity of the largest frames while such frames keep coming; once
        // frames have stayed small, one body reply of megabytes no longer holds that much.
        if (m_water.noteFrame(length)) {
            if (m_frame.capacity() > kKeptCapacity)
                m_frame = QByteArray();
            m_shrinkIn = true;
        }
        if (m_inPos == 0 && length == m_in.size()) {
            // The buffer holds this frame and nothing after it, as when a list of megabytes has
            // come: the buffer itself is handed on, and reading goes on in the memory of the
            // frame handed on before, when nobody kept that one.
            QByteArray next = m_frame.isDetached() ? std::move(m_frame) : QByteArray();
            next.resize(0);
            m_frame = std::exchange(m_in, std::move(next));
        } else {
            // The frame is handed on in memory of its own, the same again whenever nobody kept
            // the previous one.
            if (!m_frame.isDetached() || m_frame.capacity() < length) {
                m_frame = QByteArray();
                m_frame.reserve(YKComHighWater::capacityFor(length));
            }
            m_frame.resize(length);
            std::memcpy(m_frame.data(), unread.data(), size_t(length));
            m_inPos += length;
        }
        const QByteArray frame = m_frame;
        m_scanFrom = 0;
        if (m_inPos == m_in.size() && std::exchange(m_shrinkIn, false) && m_in.capacity() > kKeptCapacity) {
            m_in = QByteArray();
            m_inPos = 0;
        }
        m_readArmed = false;
        if (m_cb.read)
            m_cb.read(frame);
    }
    if (guard)
        m_draining = false;
}

void YKComSocket::fail(const QString& error)
{
    if (m_ended)
        return;
    close();
    if (m_cb.ended)
        m_cb.ended(error);
}

void YKComSocket::close()
{
    if (m_ended)
        return;
    m_ended = true;
    m_readArmed = false;
    if (m_connectTimer)
        m_connectTimer->cancel();
    if (m_writeTimer)
        m_writeTimer->cancel();
    if (m_device) {
        QObject::disconnect(m_device, nullptr, this, nullptr);
        if (m_tcp)
            m_tcp->abort();
        if (m_local)
            m_local->abort();
    }
}
