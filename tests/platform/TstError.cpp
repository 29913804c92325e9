/*
 * Tests zd::Error. Error::posix fills in the POSIX domain, the code and the system's strerror text
 * unless a description is given. A default Error is null and converts to false. Equality compares
 * the domain and the code but ignores the description. A code of 0 with a domain still counts as
 * an error.
 */
#include "platform/Error.h"
#include "tests/common/TestMain.h"

#include <QTest>

#include <cerrno>
#include <cstring>

class TstError : public QObject {
    Q_OBJECT

private slots:
    void posixErrorsCarryTheCodeAndTheSystemText_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("ENOTCONN") << ENOTCONN;
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT;
        QTest::newRow("ECANCELED") << ECANCELED;
        QTest::newRow("EOVERFLOW") << EOVERFLOW;
    }

    void posixErrorsCarryTheCodeAndTheSystemText()
    {
        QFETCH(int, code);
        const zd::Error e = zd::Error::posix(code);
        QCOMPARE(e.domain, zd::kPOSIXErrorDomain);
        QCOMPARE(e.code, qint64(code));
        // strerror returns text in the locale's encoding, which is why fromLocal8Bit is used for
        // the comparison.
        QCOMPARE(e.localizedDescription, QString::fromLocal8Bit(std::strerror(code)));
        QVERIFY(bool(e));
    }

    void givenDescriptionWins()
    {
        const zd::Error e = zd::Error::posix(ECANCELED, QStringLiteral("Channel write was cancelled"));
        QCOMPARE(e.localizedDescription, QStringLiteral("Channel write was cancelled"));
        // Supplying a description does not change the code.
        QCOMPARE(e.code, qint64(ECANCELED));
    }

    void nullAndEquality()
    {
        const zd::Error none;
        QVERIFY(none.isNull());
        QVERIFY(!none);
        const zd::Error a(QStringLiteral("ZQADB"), 2, QStringLiteral("launch failed"));
        QVERIFY(!a.isNull());
        // Equal despite different descriptions.
        QVERIFY(a == zd::Error(QStringLiteral("ZQADB"), 2, QStringLiteral("other words")));
        // Same domain but a different code, so not equal.
        QVERIFY(!(a == zd::Error(QStringLiteral("ZQADB"), 3, QStringLiteral("launch failed"))));
        // Same code but a different domain, so not equal.
        QVERIFY(!(a == zd::Error(QStringLiteral("HLProtocolError"), 2, QStringLiteral("launch failed"))));
        // A domain with code 0 is still an error (the frame layer's malformed-frame code).
        QVERIFY(bool(zd::Error(QStringLiteral("HLProtocolError"), 0, QString())));
    }
};

ZD_REGISTER_TEST(TstError)
#include "TstError.moc"
