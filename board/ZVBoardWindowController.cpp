#include "board/ZVBoardWindowController.h"

#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"

#include <QCloseEvent>
#include <QMessageBox>

ZVBoardWindowController::ZVBoardWindowController(const QString& idString, QWidget* parent)
    : QMainWindow(parent), m_idString(idString), m_analyticsConnectionType(QStringLiteral("unknown"))
{
}

ZVBoardWindowController::~ZVBoardWindowController() = default;

QString ZVBoardWindowController::windowTitleText() { return QStringLiteral("Zelto Dashboard"); }

void ZVBoardWindowController::openWithConnection(const std::shared_ptr<ZVBoardConnection>& connection,
                                                 const QString& analyticsType)
{
    m_connection = connection;
    m_analyticsConnectionType = analyticsType.isEmpty() ? QStringLiteral("unknown") : analyticsType;
}

void ZVBoardWindowController::reconnect() {}
void ZVBoardWindowController::present() { show(); }
void ZVBoardWindowController::replaceConnection(const std::shared_ptr<ZVBoardConnection>& connection)
{
    m_connection = connection;
}
qint64 ZVBoardWindowController::connectStatus() const { return 2; }
QString ZVBoardWindowController::windowFrameAutosaveName() const { return frameNameForIdString(m_idString); }
QString ZVBoardWindowController::frameNameForIdString(const QString&) { return QString(); }
void ZVBoardWindowController::open() {}
void ZVBoardWindowController::closeBoard() { close(); }
bool ZVBoardWindowController::windowIsVisible() const { return isVisible(); }
void ZVBoardWindowController::closeEvent(QCloseEvent* event) { QMainWindow::closeEvent(event); }
void ZVBoardWindowController::changeEvent(QEvent* event) { QMainWindow::changeEvent(event); }
void ZVBoardWindowController::showEvent(QShowEvent* event) { QMainWindow::showEvent(event); }
void ZVBoardWindowController::hideEvent(QHideEvent* event) { QMainWindow::hideEvent(event); }
