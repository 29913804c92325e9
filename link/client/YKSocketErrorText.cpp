/*
 * Turns the error codes Qt's local and TCP sockets report into fixed English sentences, each kept
 * with the key the board localizes it by. The two mapping functions and timedOut() draw only on
 * the eight constants below, and sentences() lists those same eight. The TCP mapping adds
 * host-lookup and network cases that a local socket never reaches. Any code without a case of its
 * own falls back to the general failure sentence.
 */
#include "link/client/YKSocketErrorText.h"

namespace {

// Each sentence with the key the board's localization tables carry for it.
constexpr YKSocketErrorText::Sentence kClosedByEngine{"board.the_engine_closed_the_connection",
                                                      "The engine closed the connection."};
constexpr YKSocketErrorText::Sentence kNoEngineListening{"board.no_engine_is_listening_at_this_address",
                                                         "No engine is listening at this address."};
constexpr YKSocketErrorText::Sentence kRefused{"board.the_engine_refused_the_connection",
                                               "The engine refused the connection."};
constexpr YKSocketErrorText::Sentence kTimedOut{"board.the_connection_to_the_engine_timed_out",
                                                "The connection to the engine timed out."};
constexpr YKSocketErrorText::Sentence kDenied{"board.permission_to_reach_the_engine_was_denied",
                                              "Permission to reach the engine was denied."};
constexpr YKSocketErrorText::Sentence kFailed{"board.the_connection_to_the_engine_failed",
                                              "The connection to the engine failed."};
constexpr YKSocketErrorText::Sentence kHostNotFound{"board.the_engine_s_host_could_not_be_found",
                                                    "The engine's host could not be found."};
constexpr YKSocketErrorText::Sentence kNetworkUnreachable{"board.the_network_is_unreachable",
                                                          "The network is unreachable."};

// Only the English text leaves this file as a QString; the key is reached through sentences().
QString english(const YKSocketErrorText::Sentence& sentence) { return QString::fromUtf8(sentence.english); }

} // namespace

const QList<YKSocketErrorText::Sentence>& YKSocketErrorText::sentences()
{
    // Built once, on the first call, as a function-local static; it holds each constant exactly
    // once, in the order declared above.
    static const QList<Sentence> all{kClosedByEngine, kNoEngineListening, kRefused, kTimedOut,
                                     kDenied, kFailed, kHostNotFound, kNetworkUnreachable};
    return all;
}

QString YKSocketErrorText::forLocalSocket(QLocalSocket::LocalSocketError error)
{
    switch (error) {
    case QLocalSocket::PeerClosedError: return english(kClosedByEngine);
    // A missing socket file, or a path that is no socket: nothing listens there.
    case QLocalSocket::ServerNotFoundError: return english(kNoEngineListening);
    case QLocalSocket::ConnectionRefusedError: return english(kRefused);
    case QLocalSocket::SocketTimeoutError: return english(kTimedOut);
    case QLocalSocket::SocketAccessError: return english(kDenied);
    // Every other local-socket code, whether unknown or listed by Qt but unnamed here, reads as
    // the general failure.
    default: return english(kFailed);
    }
}

QString YKSocketErrorText::forTcpSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError: return english(kClosedByEngine);
    case QAbstractSocket::HostNotFoundError: return english(kHostNotFound);
    case QAbstractSocket::ConnectionRefusedError: return english(kRefused);
    case QAbstractSocket::SocketTimeoutError: return english(kTimedOut);
    case QAbstractSocket::SocketAccessError: return english(kDenied);
    // Qt's NetworkError is shown as an unreachable network, a sentence the local socket mapping
    // never gives.
    case QAbstractSocket::NetworkError: return english(kNetworkUnreachable);
    default: return english(kFailed);
    }
}

QString YKSocketErrorText::timedOut()
{
    // The same text a SocketTimeoutError gives from either socket, so a time-out from this
    // client's own timers reads the same as one Qt reports.
    return english(kTimedOut);
}
