#pragma once

#include "platform/Error.h"

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

// A file written as a whole or not at all: the bytes go to a temporary file beside the target,
// which replaces the target only when every write succeeded. A failure leaves any earlier file in
// place and is returned as an error in "ZVExportErrorDomain" (code: the QFileDevice::FileError).
class ZVExportFile {
public:
    explicit ZVExportFile(const QString& path);
    ZVExportFile(const ZVExportFile&) = delete;
    ZVExportFile& operator=(const ZVExportFile&) = delete;

    // Later writes after a failure do nothing; the first failure is what commit reports.
    void write(QByteArrayView bytes);
    // Opens, when not yet done, and replaces the target; a null error on success.
    zd::Error commit();

private:
    bool open();
    void fail();

    QSaveFile m_file;
    bool m_opened = false;
    zd::Error m_error;
};
