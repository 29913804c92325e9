/*
 * Data-driven Qt tests pin down how ZVUtils reads host text. They cover which strings count as
 * IPv4 or IPv6 literals, how IPv6 hosts are canonicalized and matched against local addresses,
 * when a client name is nothing but an address, which key names a local client or its icon, and
 * how an address is shown. Each check is a _data method that fills named columns row by row, plus
 * a slot of the same name that QFETCHes one row and compares one or more ZVUtils calls against it.
 * The rows share no state.
 */
#include "TestMain.h"

#include "engine/util/ZVUtils.h"

#include "tests/common/OptionalMetaTypes.h"

#include <QTest>

class TstZVUtilsAddress : public QObject {
    Q_OBJECT
private slots:
    void ipLiterals_data();
    void ipLiterals();
    void canonicalHost_data();
    void canonicalHost();
    void hostIsLocalAmong_data();
    void hostIsLocalAmong();
    void clientNameIsOnlyAddress_data();
    void clientNameIsOnlyAddress();
    void localClientKey_data();
    void localClientKey();
    void androidPackageName_data();
    void androidPackageName();
    void processIconKey_data();
    void processIconKey();
    void ipFormat_data();
    void ipFormat();
};

void TstZVUtilsAddress::ipLiterals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("v4");
    QTest::addColumn<bool>("v6");
    // Each row gives the expected answers of the IPv4 and IPv6 tests; no row expects both, so the
    // combined check is their logical or.
    QTest::newRow("dotted quad") << "192.168.1.20" << true << false;
    QTest::newRow("octet too large") << "256.1.1.1" << false << false;
    QTest::newRow("three parts") << "10.0.1" << false << false;
    QTest::newRow("loopback v6") << "::1" << false << true;
    QTest::newRow("upper-case v6") << "2001:DB8::1" << false << true;
    QTest::newRow("mapped v4") << "::ffff:10.0.0.1" << false << true;
    // Literals are strict: brackets, a zone suffix and a leading blank each make the text fail
    // both tests, so callers must strip these first.
    QTest::newRow("brackets") << "[::1]" << false << false;
    QTest::newRow("zone") << "fe80::1%eth0" << false << false;
    QTest::newRow("name") << "example.com" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("blank around") << " 10.0.0.1" << false << false;
    // The explicit length of 14 keeps the NUL and the text after it inside the QString; a parser
    // that stopped at the NUL would see only a valid dotted quad.
    QTest::newRow("embedded NUL") << QString::fromUtf8("10.0.0.1\0.evil", 14) << false << false;
}

void TstZVUtilsAddress::ipLiterals()
{
    QFETCH(QString, text);
    QFETCH(bool, v4);
    QFETCH(bool, v6);
    QCOMPARE(ZVUtils::isIPv4(text), v4);
    QCOMPARE(ZVUtils::isIPv6(text), v6);
    // The ZVUtils members and the zv_ free functions are checked against the same row, so the two
    // entry points must agree on every input.
    QCOMPARE(ZVUtils::isIP(text), v4 || v6);
    QCOMPARE(zv_isValidIPv4Address(text), v4);
    QCOMPARE(zv_isValidIPv6Address(text), v6);
    QCOMPARE(zv_isValidIPAddress(text), v4 || v6);
}

void TstZVUtilsAddress::canonicalHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("full v6") << "2001:0DB8:0000:0000:0000:0000:0000:0001" << "2001:db8::1";
    QTest::newRow("loopback spelled out") << "0:0:0:0:0:0:0:1" << "::1";
    // The trailing run of three zero groups is longer than the run of two, so it is the one that
    // becomes "::".
    QTest::newRow("longest zero run") << "2001:db8:0:0:1:0:0:0" << "2001:db8:0:0:1::";
    QTest::newRow("already canonical") << "fe80::1" << "fe80::1";
    // Only IPv6 text is rewritten; leading zeros in a dotted quad and the case of a name stay as
    // written.
    QTest::newRow("v4 unchanged") << "010.000.000.001" << "010.000.000.001";
    QTest::newRow("name unchanged") << "Example.COM" << "Example.COM";
    QTest::newRow("empty") << "" << "";
}

void TstZVUtilsAddress::canonicalHost()
{
    QFETCH(QString, host);
    QFETCH(QString, canonical);
    QCOMPARE(ZVUtils::canonicalHost(host), canonical);
}

void TstZVUtilsAddress::hostIsLocalAmong_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("local");
    // Matching goes through canonical forms: the long upper-case spelling in the list and the
    // short host both become 2001:db8::1.
    QTest::newRow("two spellings of one v6")
        << "2001:db8::1" << QStringList{"10.0.0.1", "2001:0DB8:0:0:0:0:0:0001"} << true;
    QTest::newRow("v4 match") << "10.0.0.1" << QStringList{"10.0.0.1"} << true;
    QTest::newRow("no match") << "10.0.0.2" << QStringList{"10.0.0.1", "::1"} << false;
    QTest::newRow("empty list") << "10.0.0.1" << QStringList{} << false;
    // An empty host matches nothing, not even an empty entry in the list.
    QTest::newRow("empty host") << "" << QStringList{""} << false;
    QTest::newRow("names are case-sensitive") << "Example.com" << QStringList{"example.com"} << false;
}

void TstZVUtilsAddress::hostIsLocalAmong()
{
    QFETCH(QString, host);
    QFETCH(QStringList, addresses);
    QFETCH(bool, local);
    QCOMPARE(ZVUtils::host(host, addresses), local);
}

void TstZVUtilsAddress::clientNameIsOnlyAddress_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("onlyAddress");
    // Empty text and the exact word "Local" count as address-only; the lower-case "local" below
    // does not, so that comparison is case-sensitive.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("Local") << "Local" << true;
    QTest::newRow("local in lower case") << "local" << false;
    QTest::newRow("v4") << "192.168.1.2" << true;
    QTest::newRow("v6") << "fe80::1" << true;
    // A port is accepted only after "localhost" in any case or after an IP literal, and it must be
    // one or more digits.
    QTest::newRow("localhost with port") << "localhost:8080" << true;
    QTest::newRow("localhost any case") << "LocalHost:1" << true;
    QTest::newRow("v4 with port") << "192.168.1.2:443" << true;
    QTest::newRow("name with port") << "example.com:443" << false;
    QTest::newRow("colon and nothing") << "192.168.1.2:" << false;
    QTest::newRow("leading colon") << ":80" << false;
    QTest::newRow("port not digits") << "10.0.0.1:8a" << false;
    QTest::newRow("process name") << "Safari" << false;
}

void TstZVUtilsAddress::clientNameIsOnlyAddress()
{
    QFETCH(QString, name);
    QFETCH(bool, onlyAddress);
    QCOMPARE(ZVUtils::clientNameIsOnlyAddress(name), onlyAddress);
}

void TstZVUtilsAddress::localClientKey_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("key");
    // A non-empty bundle identifier is returned as it is, whatever the process name; only without
    // one does the process name decide, with "Local" given for an empty or address-only name.
    QTest::newRow("bundle wins") << "com.example.app" << "10.0.0.1:5" << "com.example.app";
    QTest::newRow("address-only process") << "" << "10.0.0.1:5" << "Local";
    QTest::newRow("no process name") << "" << "" << "Local";
    QTest::newRow("process name") << "" << "curl" << "curl";
}

void TstZVUtilsAddress::localClientKey()
{
    QFETCH(QString, bundle);
    QFETCH(QString, process);
    QFETCH(QString, key);
    QCOMPARE(ZVUtils::localClientKeyForBundleIdentifier(bundle, process), key);
}

void TstZVUtilsAddress::androidPackageName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("package");
    // A package name needs at least two dot-separated segments, each starting with an ASCII letter
    // or underscore and then using ASCII letters, digits and underscores, so empty segments,
    // hyphens and letters such as ä are refused.
    QTest::newRow("two segments") << "ab.cd" << true;
    QTest::newRow("shortest") << "a.b" << true;
    QTest::newRow("three segments") << "com.example.app2" << true;
    QTest::newRow("underscores") << "_a.b_2" << true;
    QTest::newRow("single word") << "abcdef" << false;
    QTest::newRow("segment starts with digit") << "com.1app" << false;
    QTest::newRow("trailing dot") << "com.example." << false;
    QTest::newRow("leading dot") << ".com.example" << false;
    QTest::newRow("doubled dot") << "com..example" << false;
    QTest::newRow("hyphen") << "com.ex-ample" << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("com.b\u00e4r") << false;
    QTest::newRow("empty") << "" << false;
}

void TstZVUtilsAddress::androidPackageName()
{
    QFETCH(QString, name);
    QFETCH(bool, package);
    QCOMPARE(ZVUtils::isAndroidPackageName(name), package);
}

void TstZVUtilsAddress::processIconKey_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("process");
    QTest::addColumn<OptionalString>("key");
    // The bundle identifier wins; without one the process name is used only when it passes the
    // package-name check above, so "curl" yields no key.
    QTest::newRow("bundle id") << "com.apple.Safari" << "Safari" << OptionalString("com.apple.Safari");
    QTest::newRow("android package") << "" << "com.tencent.mm" << OptionalString("com.tencent.mm");
    QTest::newRow("plain process") << "" << "curl" << OptionalString();
    QTest::newRow("nothing") << "" << "" << OptionalString();
}

void TstZVUtilsAddress::processIconKey()
{
    QFETCH(QString, bundle);
    QFETCH(QString, process);
    QFETCH(OptionalString, key);
    QCOMPARE(ZVUtils::processIconKeyForBundleIdentifier(bundle, process), key);
}

void TstZVUtilsAddress::ipFormat_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    // IPv6 text comes back lower-cased and in brackets; IPv4 and names pass through unchanged.
    QTest::newRow("upper-case v6") << "2001:DB8::A" << "[2001:db8::a]";
    QTest::newRow("loopback v6") << "::1" << "[::1]";
    QTest::newRow("v4") << "10.0.0.1" << "10.0.0.1";
    QTest::newRow("name") << "Example.com" << "Example.com";
    // "[::1]" is not an IPv6 literal by the rows above, so it is left alone rather than bracketed
    // twice.
    QTest::newRow("already bracketed") << "[::1]" << "[::1]";
}

void TstZVUtilsAddress::ipFormat()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QCOMPARE(ZVUtils::ipFormat(address), shown);
}

ZD_REGISTER_TEST(TstZVUtilsAddress)
#include "TstZVUtilsAddress.moc"
