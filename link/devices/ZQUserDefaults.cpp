#include "link/devices/ZQUserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kShippedDefaultsPath = QStringLiteral(":/zeltodashboard/defaults.ini");

// QSettings replaces its file on every save and keeps the permissions of the file it replaces, so
// creating it owner-only before the first save keeps the secret out of other users' reach from the
// start rather than after a chmod.
void ensureOwnerOnlyFile(const QString& path)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
    ::chmod(native.constData(), S_IRUSR | S_IWUSR);
}

} // namespace

QVariant ZQUserDefaults::shippedDefault(const QString& key)
{
    const QSettings shipped(kShippedDefaultsPath, QSettings::IniFormat);
    return shipped.value(key);
}

QVariant ZQUserDefaults::value(const QString& key)
{
    const QSettings settings;
    if (settings.contains(key))
        return settings.value(key);
    return shippedDefault(key);
}

void ZQUserDefaults::setValue(const QString& key, const QVariant& value)
{
    QSettings settings;
    ensureOwnerOnlyFile(settings.fileName());
    settings.setValue(key, value);
    settings.sync();
    ensureOwnerOnlyFile(settings.fileName());
}

void ZQUserDefaults::removeValue(const QString& key)
{
    QSettings settings;
    if (!settings.contains(key))
        return;
    // Rewriting the file keeps its permissions: make sure they are the owner's alone first.
    ensureOwnerOnlyFile(settings.fileName());
    settings.remove(key);
    settings.sync();
}

QString ZQUserDefaults::localEnginePassword()
{
    return value(kLocalEnginePasswordKey).toString();
}
