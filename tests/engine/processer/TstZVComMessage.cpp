/*
 * Checks that ZVComMessage::messageWithCommand keeps the command, id and code exactly as given,
 * negative values included. It keeps the message only when it is a JSON string and the data only
 * when it is a JSON object; otherwise those optionals stay empty.
 */
#include "engine/processer/ZVComMessage.h"

#include "TestMain.h"

#include <QJsonArray>
#include <QTest>

class TstZVComMessage : public QObject {
    Q_OBJECT
private slots:
    void keepsOnlyStringMessagesAndObjectData_data();
    void keepsOnlyStringMessagesAndObjectData();
};

void TstZVComMessage::keepsOnlyStringMessagesAndObjectData_data()
{
    QTest::addColumn<QJsonValue>("message");
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<bool>("messageKept");
    QTest::addColumn<bool>("dataKept");

    const QJsonObject object{{"tunnel_id", 5}};
    QTest::newRow("string and object") << QJsonValue("Tunnel not found") << QJsonValue(object) << true << true;
    // What is tested is the type of the value, not its content, so an empty string and an empty
    // object are kept.
    QTest::newRow("empty string kept") << QJsonValue("") << QJsonValue(QJsonObject{}) << true << true;
    QTest::newRow("number message, array data")
        << QJsonValue(42) << QJsonValue(QJsonArray{1, 2}) << false << false;
    // Null and undefined are both dropped.
    QTest::newRow("null and undefined") << QJsonValue() << QJsonValue(QJsonValue::Undefined) << false << false;
    // A string that looks like an object is not parsed into data.
    QTest::newRow("bool message, string data") << QJsonValue(true) << QJsonValue("{}") << false << false;
}

void TstZVComMessage::keepsOnlyStringMessagesAndObjectData()
{
    QFETCH(QJsonValue, message);
    QFETCH(QJsonValue, data);
    QFETCH(bool, messageKept);
    QFETCH(bool, dataKept);

    const ZVComMessage m = ZVComMessage::messageWithCommand(21, -7, -10, message, data);
    QCOMPARE(m.cmd(), 21);
    QCOMPARE(m.id_(), -7);
    QCOMPARE(m.code(), -10);
    QCOMPARE(m.message().has_value(), messageKept);
    QCOMPARE(m.data().has_value(), dataKept);
    if (messageKept)
        QCOMPARE(*m.message(), message.toString());
    if (dataKept)
        QCOMPARE(*m.data(), data.toObject());
}

ZD_REGISTER_TEST(TstZVComMessage)
#include "TstZVComMessage.moc"
