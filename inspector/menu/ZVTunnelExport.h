#pragma once

#include "engine/model/ZVTunnelInfo.h"
#include "platform/Error.h"

#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>


// The connection table's HAR and CSV exports: a save sheet with the default file name, for a HAR
// file the gathering of the captured bodies under a progress sheet that can cancel it, then the
// write on a worker thread (the exporters write whole files or nothing), and a sheet telling the
// user when the file could not be written. The window stays responsive throughout.
//
// Main thread. Owned by the table's menu; sheets go on `sheetParent`'s window. Work still running
// when this object goes away finishes without touching it.
class ZVTunnelExport : public QObject {
    Q_OBJECT
public:
    using RowSource = std::function<QList<ZVTunnelInfoPtr>()>;

    // `idString` names the board whose bodies are gathered, read at each export.
    ZVTunnelExport(QWidget* sheetParent, std::function<QString()> idString, QObject* parent = nullptr);

    // A HAR file of `rows` (taken now), after a save sheet proposing `fileName`.
    void exportHARForTunnels(const QList<ZVTunnelInfoPtr>& rows, const QString& fileName);
    // The bodies of `rows` gathered with the HAR limits, then the file written. Without a row to
    // gather for, no progress sheet shows and the file is written at once.
    void writeHARForTunnels(const QList<ZVTunnelInfoPtr>& rows, const QString& path);
    // A CSV file of the rows `rows` gives when the user confirms the save sheet.
    void exportCSV(const RowSource& rows, const QString& fileName);

    // Open sheets, for tests and the benchmark: null when none shows.
    QFileDialog* saveSheet() const { return m_saveSheet; }
    QDialog* progressSheet() const { return m_progressSheet; }
    QDialog* errorSheet() const { return m_errorSheet; }
    int progressSheetsShown() const { return m_progressSheetsShown; }

signals:
    // A write ended (null error: the file is there).
    void exportWritten(const QString& path, const zd::Error& error);

private:
    void askForFile(const QString& fileName, const std::function<void(const QString& path)>& then);
    void writeOnWorker(const QString& path, std::function<zd::Error()> write);
    void writeEnded(const QString& path, const zd::Error& error);

    QPointer<QWidget> m_sheetParent;
    std::function<QString()> m_idString;
    QPointer<QFileDialog> m_saveSheet;
    QPointer<QDialog> m_progressSheet;
    QPointer<QDialog> m_errorSheet;
    int m_progressSheetsShown = 0;
};
