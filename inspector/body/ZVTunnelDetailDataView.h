#pragma once

#include "engine/decoded/ZVDecodedBody.h"
#include "engine/model/ZVTunnelInfo.h"
#include "inspector/body/ZVBodyViewText.h"
#include "inspector/body/ZVTunnelDetailTextView.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTableView;
class ZVBodyFormModel;
class ZVBodyImagePane;
class ZVBodyStore;
class ZVDataProcesser;
class ZVJSONTreeView;

// The pane of the inspector's "Req Data" and "Resp Data" tabs: the recorded body of one
// connection in one direction. It gets the bytes from the board's body store or the engine, has
// them decoded by the decoder service, shows the state that results (loading, body shown,
// undecodable, encrypted, empty, nothing recorded, too large, not recorded) and draws a body in
// one of four formats: Hex, Text, JSON, Image.
//
// Made afresh each time its tab shows and given its connection once. Main thread only; every
// asynchronous step (processer, store, decoder, hex worker, export) carries the view's
// generation and a QPointer, so a result meant for an earlier state never shows.
class ZVTunnelDetailDataView : public ZVTunnelDetailTextView {
    Q_OBJECT
public:
    using Format = ZVBodyViewText::Format;
    // Bodies up to this length are dumped as hex on the main thread; longer ones on a worker.
    static constexpr qsizetype kInlineHexBytes = 65536;
    static constexpr quint64 kHexLimit = 1048576;

    explicit ZVTunnelDetailDataView(QWidget* parent = nullptr);
    ~ZVTunnelDetailDataView() override;

    void setId(const QString& idString, const ZVTunnelInfoPtr& tunnel, bool request);

    // What the view shows, for the inspector and its tests.
    QString infoText() const;
    QString paneText() const;
    bool isWaitingForDump() const { return m_waitingForDump; }
    // A large hex dump is being made on a worker; the pane holds its placeholder meanwhile.
    bool isFormatting() const { return m_formatting; }
    bool decodeFailed() const { return m_decodeFailed; }
    const std::optional<QByteArray>& storeData() const { return m_storeData; }
    const std::optional<ZVDecodedBody>& decoded() const { return m_decoded; }
    Format currentFormat() const { return m_currentFormat; }
    QWidget* visibleContent() const;
    QPushButton* stateButton() const { return m_stateButton; }
    QPushButton* copyButton() const { return m_copyButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    QAbstractButton* formatButton(Format format) const;
    QAbstractButton* zoomButton(int index) const;
    QTableView* formTable() const { return m_formTable; }
    ZVBodyImagePane* imagePane() const { return m_imagePane; }
    ZVJSONTreeView* jsonTreeView() const { return m_jsonTree; }
    QWidget* textContent() const;

    // Writes the bytes shown at this moment to `path` on a worker, whole or not at all; the
    // outcome comes with exportFinished and a failure is reported in a sheet.
    void exportDataTo(const QString& path);
    // The name the save panel proposes: milliseconds since 1 January 2001 UTC, then ".bin".
    static QString proposedExportName();

public slots:
    void selectFormat(int format);
    void copyBody();
    void exportData();
    void imageZoomChanged(int segment);

signals:
    void exportFinished(const zd::Error& error);

protected:
    // The body as the current format shows it (see shownText()).
    QString editorText() const override;

private:
    // The text of what the current format shows: the pretty JSON, the form's lines, the text
    // pane's text, or the hex dump of the bytes (for a picture, or while a dump is being made).
    QString shownText() const;
    // Loading and states.
    std::shared_ptr<ZVDataProcesser> processer() const;
    const ZVBodyStore* ownStore() const;
    void receiveDumpData(const zd::Notification& notification, bool request);
    void receiveServerError(const zd::Notification& notification);
    void parserData(const std::optional<QByteArray>& data, quint64 generation);
    void setDecoded(std::optional<ZVDecodedBody> decoded, const QByteArray& raw, const zd::Error& error);
    void showMessage(const QString& text);
    void setStateAction(const QString& title, std::function<void()> action);
    void stateButtonPressed();
    void enableMitMForShownHost();
    void turnOnCapture();
    void updateInfoLabel();
    QString baseInfoText() const;

    // Formats (ZVTunnelDetailDataFormats.cpp).
    void buildFormatControls();
    void displayCurrentFormat();
    void showOnlyView(QWidget* view);
    void displayHex(const QByteArray& data);
    void setHexText(const QByteArray& data);
    void displayText();
    void displayJSON();
    void displayImage();
    void displayForm();
    void setPaneFont(bool monospaced);
    void setPaneText(const QString& text);
    void writeExport(const QByteArray& bytes, const QString& path);
    void reportExportFailure(const zd::Error& error);

    QString m_idString;
    qint64 m_recId = 0;
    ZVTunnelInfoPtr m_info;
    bool m_isRequestDirection = true;
    bool m_waitingForDump = false;
    std::optional<QByteArray> m_storeData;
    std::optional<ZVDecodedBody> m_decoded;
    bool m_decodeFailed = false;
    Format m_currentFormat = ZVBodyViewText::Text;
    bool m_userSelectedFormat = false;
    bool m_defaultFormatApplied = false;
    std::function<void()> m_stateAction;
    // Every new body, decode or state bumps this; late results of older ones are dropped.
    quint64 m_generation = 0;
    // Every drawing bumps this; a worker's hex dump for an older drawing is dropped.
    quint64 m_drawGeneration = 0;
    bool m_formatting = false;

    QLabel* m_infoLabel = nullptr;
    QPushButton* m_stateButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QButtonGroup* m_formatGroup = nullptr;
    QButtonGroup* m_zoomGroup = nullptr;
    QWidget* m_zoomBar = nullptr;
    ZVBodyImagePane* m_imagePane = nullptr;
    ZVJSONTreeView* m_jsonTree = nullptr;
    QTableView* m_formTable = nullptr;
    ZVBodyFormModel* m_formModel = nullptr;

    zd::ObserverToken m_requestObserver;
    zd::ObserverToken m_responseObserver;
    zd::ObserverToken m_errorObserver;
};
