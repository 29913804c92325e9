#pragma once

#include "tools/enginesim/live/LiveEngine.h"

#include <QCommandLineOption>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace zd::enginesim {

// The live engine's own command-line options (--connections, --churn, --history, --tick-ms,
// --icon-folder, --seed, --reload-profile-ticks, --large-percent, --too-large-percent, --mitm,
// --capture), beside the server's (EngineSimCommandLine). Numbers are checked, never read as
// zero. Construct it on the parser before parsing, parse, then read(). The front end starts with
// MitM and capture on, so a first look shows decrypted traffic with its bodies.
class LiveCommandLine {
public:
    explicit LiveCommandLine(QCommandLineParser& parser);

    // Reads the options from the parsed command line; the text of the first fault, if any.
    std::optional<QString> read();
    const LiveEngineConfig& config() const { return m_config; }

private:
    QCommandLineParser& m_parser;
    QCommandLineOption m_connections, m_churn, m_history, m_tickMs, m_iconFolder, m_seed, m_reloadTicks,
        m_largePercent, m_tooLargePercent, m_mitm, m_capture, m_oddTextsPercent;
    LiveEngineConfig m_config;
};

} // namespace zd::enginesim
