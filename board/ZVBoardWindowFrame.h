#pragma once

#include <QRect>
#include <QString>

// Where a board window's frame is kept and how it is fitted on screen.
namespace ZVBoardWindowFrame {

// The id string with its password taken out: "LCL" and Android ids unchanged, a remote host's
// "REM<host>:<port>" (from the first "@" on dropped), an iOS device's "REMUSB:<port>#<device>"
// (from the first "@" up to the last "#" dropped). Any other id loses what follows its first "@".
QString passwordFreeName(const QString& idString);

// The settings key of the window frame: "ZeltoDashboardMainWindow." + the password-free name, or
// + "local" without an id string.
QString autosaveName(const QString& idString);

// `frame` shrunk to at most the size of `visible` and moved inside it.
QRect fittedInto(const QRect& frame, const QRect& visible);

} // namespace ZVBoardWindowFrame
