#pragma once

#include <QtGlobal>

// The engine commands whose replies and pushes the processer reads itself.
enum ZVEngineCommand : qint64 {
    CmdInformation = 1,
    CmdConfiguration = 2,
    CmdCurrentTunnels = 7,
    CmdHistory = 8,
    CmdRecordSwitch = 10,
    CmdMitMSwitch = 11,
    CmdTrafficTotals = 12,
    CmdDNSList = 13,
    CmdIcon = 19,
    CmdRequestBody = 20,
    CmdResponseBody = 21,
    CmdTunnelIncrement = 51,
    CmdDNSPush = 52,
    CmdTunnelChunk = 53,
    CmdUDPPush = 54,
    CmdUDPChunk = 55,
    CmdAddMitMHost = 71,
};
