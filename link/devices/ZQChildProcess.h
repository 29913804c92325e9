#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// Runs one program as a child process with an argument vector (never through a shell), its
// standard output and standard error each on a pipe of their own, and waits for it on the calling
// thread for at most `timeout`. The child leads a process group of its own; a child still running
// then gets SIGTERM, with its group, and 1 s later its group gets SIGKILL, so whatever it started
// ends with it. The child is always reaped before the call returns. Once the child has ended, its
// pipes are read for at most 1 s more, so a grandchild that inherited them (a server the tool
// starts, say) cannot hold the caller. Output beyond `outputLimit` bytes (standard output and
// standard error together) ends the child and its group the same way.
struct ZQChildResult {
    enum Outcome {
        Exited,         // `status` holds the exit status (128 + the signal for a killed child)
        TimedOut,       // ended by this call after the time-out; no output kept
        LaunchFailed,   // `launchError` holds the errno value
        OutputTooLarge, // ended by this call once its output passed the limit; no output kept
    };
    Outcome outcome = LaunchFailed;
    int status = 0;
    int launchError = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

ZQChildResult zqRunChildProcess(const QString& program, const QStringList& arguments,
                                std::chrono::nanoseconds timeout, qsizetype outputLimit);

// Ends the process group of every child still running under zqRunChildProcess, as a time-out
// would (SIGTERM, up to 1 s for each child to go, then SIGKILL for what is left of its group); the
// calls waiting on them then return. For the program's quitting, so that a hung tool does not
// outlive it. Any thread.
void zqEndChildProcesses();
