/*
 * Checks ZVMitMEntry::entryForHost, which appends ":port" to a host only when the port is positive
 * and not 443, and never to a bare IPv6 literal.
 */
#include "TestMain.h"

#include "engine/rules/ZVMitMEntry.h"

#include <QTest>

// The decrypted-host entry made from a connection's host and port.
class TstZVMitMEntry : public QObject {
    Q_OBJECT

private slots:
    void entryForHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("entry");
        QTest::newRow("other port") << "api.test" << qint64(8443) << "api.test:8443";
        QTest::newRow("standard port") << "api.test" << qint64(443) << "api.test";
        // A zero or negative port is taken as unknown and adds nothing.
        QTest::newRow("unknown port") << "api.test" << qint64(0) << "api.test";
        QTest::newRow("negative port") << "api.test" << qint64(-1) << "api.test";
        QTest::newRow("port 80 is not the standard one") << "api.test" << qint64(80) << "api.test:80";
        // After an unbracketed IPv6 literal a colon and port could not be told apart from its own
        // groups, so the port is dropped; IPv4 keeps it.
        QTest::newRow("IPv6 with a port stays bare") << "2001:db8::1" << qint64(8443) << "2001:db8::1";
        QTest::newRow("IPv4 with a port") << "10.0.0.1" << qint64(8443) << "10.0.0.1:8443";
    }
    void entryForHost()
    {
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, entry);
        QCOMPARE(ZVMitMEntry::entryForHost(host, port), entry);
    }
};

ZD_REGISTER_TEST(TstZVMitMEntry)
#include "TstZVMitMEntry.moc"
