// A build of the decoder service for tests: the same start-up, sandbox, watchdog and pipe as the
// shipped one, with a decode step the tests script through the message itself:
//   "hang"         never returns (the watchdog must end the process)
//   "crash"        aborts
//   "sleep:<ms>"   sleeps, then answers as below
//   "probe"        tries what the sandbox must refuse and answers with what happened
//   "fd:<n>"       answers whether descriptor n is a file ("file"), something else, or closed
//   anything else  answers with a text body describing the call
#include "bodydecoder/service/ZVDecoderService.h"
#include "engine/decoded/ZVDecodedBody.h"

#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QString outcome(long result)
{
    if (result >= 0)
        return QStringLiteral("allowed");
    return QString::fromLatin1(errno == EPERM ? "EPERM" : strerrorname_np(errno));
}

QString probeSandbox()
{
    QStringList report;
    report << QStringLiteral("open=") + outcome(::open("/etc/hostname", O_RDONLY));
    report << QStringLiteral("openat=") + outcome(::openat(AT_FDCWD, "/etc/hostname", O_RDONLY));
    report << QStringLiteral("create=")
                  + outcome(::open("/tmp/zd-decoder-probe", O_WRONLY | O_CREAT, 0600));
    report << QStringLiteral("socket=") + outcome(::socket(AF_INET, SOCK_STREAM, 0));
    report << QStringLiteral("socket-unix=") + outcome(::socket(AF_UNIX, SOCK_STREAM, 0));
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    report << QStringLiteral("execve=") + outcome(::execve("/bin/true", argv, environ));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    report << QStringLiteral("fork=") + outcome(child);
    // A thread is allowed; the answer proves the pipe still works after all of the above.
    bool ran = false;
    std::thread([&ran] { ran = true; }).join();
    report << QStringLiteral("thread=") + (ran ? QStringLiteral("allowed") : QStringLiteral("no"));
    return report.join(QLatin1Char(' '));
}

ZVDecodedBody describe(const QByteArray& message, bool response,
                       const std::optional<QString>& contentType)
{
    ZVDecodedBody body;
    body.setBody(message);
    body.setKind(ZVDecodedBodyKindText);
    body.setText(QStringLiteral("%1 %2 %3")
                     .arg(response ? QStringLiteral("response") : QStringLiteral("request"))
                     .arg(contentType.value_or(QStringLiteral("-")))
                     .arg(message.size()));
    return body;
}

ZVDecodedBody scripted(const QByteArray& message, bool response,
                       const std::optional<QString>& contentType)
{
    if (message == "hang") {
        while (true)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (message == "crash")
        std::abort();
    if (message.startsWith("sleep:"))
        std::this_thread::sleep_for(std::chrono::milliseconds(message.mid(6).toInt()));
    if (message == "probe") {
        ZVDecodedBody body;
        body.setKind(ZVDecodedBodyKindText);
        body.setText(probeSandbox());
        return body;
    }
    if (message.startsWith("fd:")) {
        struct stat status {};
        ZVDecodedBody body;
        body.setKind(ZVDecodedBodyKindText);
        if (::fstat(message.mid(3).toInt(), &status) != 0)
            body.setText(QStringLiteral("closed"));
        else
            body.setText(S_ISREG(status.st_mode) ? QStringLiteral("file") : QStringLiteral("other"));
        return body;
    }
    return describe(message, response, contentType);
}

} // namespace

int main()
{
    ZVDecoderServiceMain(scripted, nullptr);
}
