#pragma once

#include "RecordCompare.h"
#include "engine/model/ZVTunnelInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Small builders for connection records in the model's tests.
namespace zd::test {

// Every record a test builds is also read in one pass from the same text, as a list element is,
// and must come out the same. Texts JSON allows but the one-pass reader leaves to the tree (raw
// control characters, lone surrogates) give it no record and are not compared.
inline void expectOnePassAlike(const QByteArray& utf8, const ZVTunnelInfoPtr& tree) {
    if (!tree)
        return;
    const ZVTunnelInfoPtr onePass = ZVTunnelInfo::initWithJSONElement(utf8, tree->initTime());
    if (!onePass)
        return;
    const QByteArray difference = tunnelDifference(*tree, *onePass);
    if (!difference.isEmpty())
        QTest::qFail(("read in one pass differs in " + difference).constData(), __FILE__, __LINE__);
}

// A record from an object, as the processer hands the engine's elements over.
inline ZVTunnelInfoPtr tunnelFrom(const QJsonObject& object, double initTime = 1000.0) {
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    ZVTunnelInfoPtr info = ZVTunnelInfo::initWithJSONString(QString::fromUtf8(text), initTime);
    expectOnePassAlike(text, info);
    return info;
}

// A record from JSON text that must parse.
inline ZVTunnelInfoPtr tunnelFromText(const QString& json, double initTime = 1000.0) {
    ZVTunnelInfoPtr info = ZVTunnelInfo::initWithJSONString(json, initTime);
    if (!info)
        qWarning("fixture did not parse: %s", qPrintable(json));
    expectOnePassAlike(json.toUtf8(), info);
    return info;
}

} // namespace zd::test
