#include "engine/export/ZVExportFile.h"

#include "engine/export/ZVHARExporter.h"

ZVExportFile::ZVExportFile(const QString& path) : m_file(path) {
    // Never write into the target itself: a half-written export must not replace a good one.
    m_file.setDirectWriteFallback(false);
}

bool ZVExportFile::open() {
    if (!m_opened && !m_error) {
        m_opened = m_file.open(QIODevice::WriteOnly);
        if (!m_opened)
            fail();
    }
    return m_opened && !m_error;
}

void ZVExportFile::write(QByteArrayView bytes) {
    if (!open() || bytes.isEmpty())
        return;
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size())
        fail();
}

zd::Error ZVExportFile::commit() {
    // The last buffered bytes are flushed here, not left to commit: a short write of that final
    // flush (a full disk, a file-size limit) would otherwise pass as success and keep a cut file.
    if (open() && !m_file.flush())
        fail();
    if (open() && !m_file.commit())
        fail();
    if (m_error && m_opened)
        m_file.cancelWriting();  // removes the temporary file; the target is left as it was
    return m_error;
}

void ZVExportFile::fail() {
    if (m_error)
        return;
    const QFileDevice::FileError error = m_file.error();
    const qint64 code = error == QFileDevice::NoError ? qint64(QFileDevice::WriteError) : qint64(error);
    const QString reason = m_file.errorString();
    m_error = zd::Error(ZVHARExporter::kErrorDomain, code,
                        QStringLiteral("The export could not be written to \"%1\": %2")
                            .arg(m_file.fileName(), reason));
}
