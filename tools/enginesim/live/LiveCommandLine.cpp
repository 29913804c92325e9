/*
 * Declares the live engine's command-line options on a QCommandLineParser and, after parsing,
 * turns their text into a LiveEngineConfig. The constructor adds the options, so it must run
 * before the parser parses. read() then checks each value against its range in a fixed order and
 * returns the message for the first bad one. Only when every value passes does it fill a fresh
 * config and store it for config(), so a failed read() leaves the previous config in place.
 */
#include "tools/enginesim/live/LiveCommandLine.h"

#include <QCommandLineParser>

namespace zd::enginesim {

namespace {

// An integer from `least` to `most`, or nothing.
std::optional<qint64> boundedInteger(const QString& text, qint64 least, qint64 most) {
    // A parse failure and an out-of-range value both give nullopt, so bad text is never taken as
    // 0: "12x" fails toLongLong, and "-1" with least 0 is out of range.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < least || value > most)
        return std::nullopt;
    return value;
}

// Matching is exact and case-sensitive, so "On" or "1" is refused.
std::optional<bool> onOff(const QString& text) {
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

} // namespace

// Every option but icon-folder has a default, so read() gets text even when one is absent;
// icon-folder then reads as an empty string.
LiveCommandLine::LiveCommandLine(QCommandLineParser& parser)
    : m_parser(parser),
      m_connections(QStringLiteral("connections"), QStringLiteral("Keep N live connections open."),
                    QStringLiteral("N"), QStringLiteral("40")),
      m_churn(QStringLiteral("churn"), QStringLiteral("Close and open N connections a tick."), QStringLiteral("N"),
              QStringLiteral("4")),
      m_history(QStringLiteral("history"), QStringLiteral("Start with N closed connections."), QStringLiteral("N"),
                QStringLiteral("300")),
      m_tickMs(QStringLiteral("tick-ms"), QStringLiteral("One simulation step every MS milliseconds."),
               QStringLiteral("MS"), QStringLiteral("1000")),
      m_iconFolder(QStringLiteral("icon-folder"),
                   QStringLiteral("Name FOLDER as the icon folder in the information reply."), QStringLiteral("FOLDER")),
      m_seed(QStringLiteral("seed"), QStringLiteral("Seed of the generated traffic."), QStringLiteral("SEED"),
             QStringLiteral("1")),
      m_reloadTicks(QStringLiteral("reload-profile-ticks"),
                    QStringLiteral("Read the profile again every N ticks, dropping the rules added since "
                                   "(0: never)."),
                    QStringLiteral("N"), QStringLiteral("0")),
      m_largePercent(QStringLiteral("large-percent"),
                     QStringLiteral("Give N ids in every hundred (0 to 50) a response body over 1 MiB: by "
                                    "default 1, the ids ending in 49 (more take 48, 47, ...)."),
                     QStringLiteral("N"), QStringLiteral("1")),
      m_tooLargePercent(QStringLiteral("too-large-percent"),
                        QStringLiteral("Give N ids in every hundred (0 to 50) bodies over the engine's 2 MiB "
                                       "limit, which it refuses to hand over: by default 1, the ids ending in "
                                       "99 (more take 98, 97, ...)."),
                        QStringLiteral("N"), QStringLiteral("1")),
      m_mitm(QStringLiteral("mitm"),
             QStringLiteral("Start with MitM on or off: on decrypts new HTTPS connections to hosts a MitM "
                            "pattern covers."),
             QStringLiteral("on|off"), QStringLiteral("on")),
      m_capture(QStringLiteral("capture"),
                QStringLiteral("Start with traffic capture on or off: off records no bodies of new connections."),
                QStringLiteral("on|off"), QStringLiteral("on")),
      m_oddTextsPercent(QStringLiteral("odd-texts-percent"),
                        QStringLiteral("Give N plain HTTP connections in every hundred (0 to 100) a host name "
                                       "with a right-to-left override or a query parameter of 1 MiB."),
                        QStringLiteral("N"), QStringLiteral("0")) {
    // read() looks the values up through these same option objects.
    parser.addOptions({m_connections, m_churn, m_history, m_tickMs, m_iconFolder, m_seed, m_reloadTicks,
                       m_largePercent, m_tooLargePercent, m_mitm, m_capture, m_oddTextsPercent});
}

std::optional<QString> LiveCommandLine::read() {
    const QCommandLineParser& p = m_parser;
    // Limits that keep the engine's lists and its clock sane, well beyond any run's needs.
    constexpr qint64 kMostConnections = 1000000;
    // One day in milliseconds: 24 * 3600 * 1000 = 86,400,000.
    constexpr qint64 kLongestTickMs = 24LL * 3600 * 1000;
    const auto connections = boundedInteger(p.value(m_connections), 0, kMostConnections);
    const auto churn = boundedInteger(p.value(m_churn), 0, kMostConnections);
    const auto history = boundedInteger(p.value(m_history), 0, kMostConnections);
    // The tick starts at 1 ms, since a zero interval is refused while the counts may be 0.
    const auto tickMs = boundedInteger(p.value(m_tickMs), 1, kLongestTickMs);
    // The three counts share one message, whichever failed, and are reported before the tick even
    // though tickMs was parsed already.
    if (!connections || !churn || !history)
        return QStringLiteral("--connections, --churn and --history take an integer from 0 to %1")
            .arg(kMostConnections);
    if (!tickMs)
        return QStringLiteral("--tick-ms takes an integer from 1 to %1").arg(kLongestTickMs);
    // 0 is allowed, which the option's help gives as never reloading.
    const auto reloadTicks = boundedInteger(p.value(m_reloadTicks), 0, kMostConnections);
    if (!reloadTicks)
        return QStringLiteral("--reload-profile-ticks takes an integer from 0 to %1").arg(kMostConnections);
    // Both body shares use the same ceiling, SimBodyShares::kMostPercent.
    const auto largePercent = boundedInteger(p.value(m_largePercent), 0, SimBodyShares::kMostPercent);
    const auto tooLargePercent = boundedInteger(p.value(m_tooLargePercent), 0, SimBodyShares::kMostPercent);
    if (!largePercent || !tooLargePercent)
        return QStringLiteral("--large-percent and --too-large-percent take an integer from 0 to %1")
            .arg(SimBodyShares::kMostPercent);
    const auto mitm = onOff(p.value(m_mitm));
    const auto capture = onOff(p.value(m_capture));
    if (!mitm || !capture)
        return QStringLiteral("--mitm and --capture take on or off");
    bool seedOk = false;
    // Validity is whatever toULongLong accepts; there is no further range check.
    const quint64 seed = p.value(m_seed).toULongLong(&seedOk);
    if (!seedOk)
        return QStringLiteral("--seed takes an integer of 0 or more");

    // This share may reach 100, unlike the body shares.
    const auto oddTextsPercent = boundedInteger(p.value(m_oddTextsPercent), 0, 100);
    if (!oddTextsPercent)
        return QStringLiteral("--odd-texts-percent takes an integer from 0 to 100");

    // Narrowing to int cannot overflow: the largest allowed count, 1,000,000, and every percent
    // fit.
    LiveEngineConfig config;
    config.seed = seed;
    config.openTarget = int(*connections);
    config.churnPerTick = int(*churn);
    config.initialHistory = int(*history);
    config.tickInterval = std::chrono::milliseconds(*tickMs);
    config.iconFolder = p.value(m_iconFolder);
    config.profileReloadTicks = int(*reloadTicks);
    config.bodyShares.largePercent = int(*largePercent);
    config.bodyShares.tooLargePercent = int(*tooLargePercent);
    config.mitm = *mitm;
    // The --capture choice sets the config's recording flag.
    config.recording = *capture;
    config.oddTextsPercent = int(*oddTextsPercent);
    m_config = config;
    // nullopt reports success, after which the caller reads config().
    return std::nullopt;
}

} // namespace zd::enginesim
