/*
 * Shows one connection's recorded body in one direction, taking it through loading, decoding and
 * display. setId resets the view's state and asks the processer for the dump. That answer, or a
 * later body announced by a store notification, goes to parserData, which sends the bytes to the
 * shared decoder client. The decoder's answer goes to setDecoded, which picks the state shown and
 * fills m_storeData for copy and export. A server-error notification can instead end a wait with a
 * too-large or not-recorded message and a state button. m_generation is bumped at each new
 * request, and every load and decode callback compares it, so only the latest request's answer
 * lands.
 */
#include "inspector/body/ZVTunnelDetailDataView.h"

#include "engine/decoded/ZVDecoderClient.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVBodyStore.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/rules/ZVMitMEntry.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "platform/Queue.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Values of a server error's "cmd" field; receiveServerError accepts only the one for this view's
// direction, so a refusal meant for the other tab is ignored.
constexpr qint64 kCmdRequestData = 20;
constexpr qint64 kCmdResponseData = 21;
// The "code" value that receiveServerError shows as a body over the size limit, with no action
// button; any other code is shown as not recorded.
constexpr qint64 kCodeTooLarge = -9;

// Joins the parts of the info label, for example the media type and the byte count.
const QString kSeparator = QStringLiteral("  \u00B7  ");

} // namespace

// Starts in the loading state with a proportional font. Each observer captures a QPointer instead
// of this, so a notification that arrives while the view is being torn down finds it null and does
// nothing.
ZVTunnelDetailDataView::ZVTunnelDetailDataView(QWidget* parent) : ZVTunnelDetailTextView(parent)
{
    setObjectName(QStringLiteral("bodyView"));
    buildFormatControls();
    setPaneFont(false);
    setPaneText(ZVLocalization::text("board.loading", "Loading"));

    auto& center = zd::NotificationCenter::defaultCenter();
    QPointer<ZVTunnelDetailDataView> self(this);
    m_requestObserver = center.addObserver(kZQDumpRequestReceived, nullptr, [self](const zd::Notification& n) {
        if (self)
            self->receiveDumpData(n, true);
    });
    m_responseObserver = center.addObserver(kZQDumpResponseReceived, nullptr, [self](const zd::Notification& n) {
        if (self)
            self->receiveDumpData(n, false);
    });
    // Error notifications matter only while a body is awaited; receiveServerError checks
    // m_waitingForDump first.
    m_errorObserver = center.addObserver(kZQServerErrorReceived, nullptr, [self](const zd::Notification& n) {
        if (self)
            self->receiveServerError(n);
    });
}

ZVTunnelDetailDataView::~ZVTunnelDetailDataView()
{
    // A decoded body holds its texts and a JSON tree of up to a hundred thousand values: freeing
    // them would hold up the tab change that drops this view.
    if (m_decoded)
        zd::Queue::globalUtility()->async([decoded = std::move(m_decoded)] {});
}

// Looked up by id on each call, so a board whose processer is gone yields null, and the callers
// check for it.
std::shared_ptr<ZVDataProcesser> ZVTunnelDetailDataView::processer() const
{
    return ZVDataManager::getProcesserOfId(m_idString);
}

// The body store of this view's board. Notifications are matched by pointer against it, so a null
// store means none of them match.
const ZVBodyStore* ZVTunnelDetailDataView::ownStore() const
{
    const auto p = processer();
    return p ? &p->dumpManager() : nullptr;
}

void ZVTunnelDetailDataView::setId(const QString& idString, const ZVTunnelInfoPtr& tunnel, bool request)
{
    // Clears the decoded body and the failure flag, but keeps the format flags, so the user's
    // format choice carries over to the new connection.
    m_idString = idString;
    m_decoded.reset();
    m_decodeFailed = false;
    m_recId = tunnel ? tunnel->id_() : 0;
    m_info = tunnel;
    m_isRequestDirection = request;
    m_waitingForDump = true;
    updateInfoLabel();
    setPaneText(ZVLocalization::text("board.loading", "Loading"));

    // This generation tags the processer's answer; a second setId or a notified body bumps it, and
    // the stale answer is then dropped.
    const quint64 generation = ++m_generation;
    const auto p = processer();
    // With no processer or no connection, the view goes straight to parserData with no data. That
    // path ends in the "No body was recorded for this message" state.
    if (!p || !tunnel) {
        parserData(std::nullopt, generation);
        return;
    }
    QPointer<ZVTunnelDetailDataView> self(this);
    p->getDumpDataOfTunnel(*tunnel, request, [self, generation](const std::optional<QByteArray>& data) {
        if (!self || self->m_generation != generation)
            return;
        // Only the processer's answer ends the wait here; parserData sets the wait again while the
        // decoder works.
        self->m_waitingForDump = false;
        self->parserData(data, generation);
    });
}

void ZVTunnelDetailDataView::receiveDumpData(const zd::Notification& notification, bool request)
{
    // Accepts a store's announcement of a new body only when the direction, the sender, the
    // "manager" pointer and the record id all match this view.
    if (request != m_isRequestDirection || !m_info)
        return;
    const ZVBodyStore* store = ownStore();
    const QVariant manager = notification.userInfo.value(QStringLiteral("manager"));
    const QVariant id = notification.userInfo.value(QStringLiteral("id"));
    if (!store || notification.sender != store || !manager.isValid() || manager.value<void*>() != store
        || !id.isValid() || id.toLongLong() != m_recId)
        return;
    // A later body for the same record replaces what shows, whatever the state.
    const quint64 generation = ++m_generation;
    QPointer<ZVTunnelDetailDataView> self(this);
    // Reads straight from the store, not through the processer; the answer passes through
    // parserData like the first one.
    store->readDataForRecord(m_recId, request, [self, generation](const std::optional<QByteArray>& data) {
        if (self && self->m_generation == generation)
            self->parserData(data, generation);
    });
}

void ZVTunnelDetailDataView::receiveServerError(const zd::Notification& notification)
{
    if (!m_waitingForDump)
        return;
    // Only this board's refusals count: another board's, even one naming no connection, is not
    // about this view.
    const ZVBodyStore* store = ownStore();
    const QVariantMap& info = notification.userInfo;
    const QVariant manager = info.value(QStringLiteral("manager"));
    if (!store || notification.sender != store || !manager.isValid() || manager.value<void*>() != store)
        return;
    // Only a refusal of the command for this view's direction ends its wait.
    const qint64 wanted = m_isRequestDirection ? kCmdRequestData : kCmdResponseData;
    if (info.value(QStringLiteral("cmd")).toLongLong() != wanted)
        return;
    // A refusal that carries no tunnel_id is taken as this connection's; one naming another
    // connection is ignored.
    if (info.contains(QStringLiteral("tunnel_id")) && info.value(QStringLiteral("tunnel_id")).toLongLong() != m_recId)
        return;

    // A decode already under way still lands: the refusal may answer an earlier request.
    m_waitingForDump = false;
    // Clears any button left over from an earlier state before one of the messages below is
    // chosen.
    setStateAction(QString(), {});
    if (info.value(QStringLiteral("code")).toLongLong() == kCodeTooLarge) {
        m_infoLabel->setText(ZVLocalization::text("board.larger_than_2_mib", "Larger than 2 MiB"));
        showMessage(ZVLocalization::text("board.body_larger_than_the_engine_hands_over",
                              "This body is larger than 2 MiB, the most the engine hands over here."));
        return;
    }
    m_infoLabel->setText(ZVLocalization::text("board.not_recorded", "Not recorded"));
    const auto p = processer();
    // With the recorder on, there is nothing for the user to do, so no button is shown. With it
    // off, the state button offers to turn capture on.
    if (p && p->recorderEnabled()) {
        showMessage(ZVLocalization::text("board.not_recorded_for_this_connection", "No body was recorded for this connection."));
        return;
    }
    showMessage(ZVLocalization::text("board.not_recorded_capture_off",
                          "No body was recorded for this connection. Traffic Capture is off: turn it on to "
                          "record the bodies of new connections."));
    QPointer<ZVTunnelDetailDataView> self(this);
    setStateAction(ZVLocalization::text("board.turn_on_traffic_capture", "Turn On Traffic Capture"), [self] {
        if (self)
            self->turnOnCapture();
    });
}

void ZVTunnelDetailDataView::parserData(const std::optional<QByteArray>& data, quint64 generation)
{
    if (generation != m_generation)
        return;
    // An absent or empty dump skips the decoder; setDecoded then gets empty raw bytes and shows
    // the nothing-recorded message.
    if (!data || data->isEmpty()) {
        setDecoded(std::nullopt, QByteArray(), zd::Error());
        return;
    }
    // Back to loading while decoding, even though the processer's callback had just cleared the
    // wait.
    m_waitingForDump = true;
    updateInfoLabel();
    // The bytes are copied into the callback, so a failed decode can still show them as hex.
    const QByteArray bytes = *data;
    const QString key = ZVBodyViewText::decoderKey(m_idString, m_recId, m_isRequestDirection);
    const QString contentType = m_info ? ZVBodyViewText::fullContentType(*m_info, m_isRequestDirection) : QString();
    // A second bump gives the decode its own generation, so a newer body or setId cancels it. The
    // generation passed in is stale from here on.
    const quint64 decoding = ++m_generation;
    QPointer<ZVTunnelDetailDataView> self(this);
    // The flag passed second is true for the response direction.
    ZVDecoderClient::sharedClient().decodeMessage(
        bytes, !m_isRequestDirection, contentType, key,
        [self, decoding, bytes](std::optional<ZVDecodedBody> body, const zd::Error& error) {
            if (self && self->m_generation == decoding)
                self->setDecoded(std::move(body), bytes, error);
        });
}

// Picks the final state from the decode result, in this order: failed decode, encrypted TLS, shown
// body, empty body, and nothing decoded.
void ZVTunnelDetailDataView::setDecoded(std::optional<ZVDecodedBody> decoded, const QByteArray& raw,
                                        const zd::Error& error)
{
    m_waitingForDump = false;
    setStateAction(QString(), {});
    // An error discards any body that came with it.
    m_decoded = error ? std::nullopt : std::move(decoded);
    // Failure counts only when there were bytes; an error on empty input falls through to the
    // nothing-recorded message.
    m_decodeFailed = error && !raw.isEmpty();

    // Shows the raw bytes as hex in the text pane. Copy and export both work on those raw bytes.
    if (m_decodeFailed) {
        m_storeData = raw;
        m_copyButton->setEnabled(true);
        m_exportButton->setEnabled(true);
        updateInfoLabel();
        showOnlyView(textContent());
        setHexText(raw);
        return;
    }
    if (m_decoded && !raw.isEmpty()) {
        const QByteArray& body = m_decoded->body();
        // A body the decoder did not read as HTTP, on a connection the helper marks as undecrypted
        // TLS, is shown as encrypted. Copy is disabled and export stays enabled, and the state
        // button offers MitM for the host.
        if (!body.isEmpty() && !m_decoded->isHTTPMessage() && ZVBodyViewText::isUndecryptedTLS(m_info.get())) {
            m_storeData = body;
            m_copyButton->setEnabled(false);
            m_exportButton->setEnabled(true);
            m_infoLabel->setText(ZVLocalization::text("board.encrypted", "Encrypted"));
            const QString host = m_info ? m_info->host() : QString();
            showMessage(ZVFormat::format(ZVLocalization::text("board.content_is_encrypted",
                                                   "The content is encrypted. Turn on MitM for %@ to read it."),
                                         {host}));
            QPointer<ZVTunnelDetailDataView> self(this);
            setStateAction(ZVBodyViewText::buttonSafe(ZVFormat::format(
                               ZVLocalization::text("board.enable_mitm_for", "Enable MitM for %@"), {host})),
                           [self] {
                               if (self)
                                   self->enableMitMForShownHost();
                           });
            return;
        }
        if (!body.isEmpty()) {
            m_storeData = body;
            m_copyButton->setEnabled(true);
            m_exportButton->setEnabled(true);
            setPaneFont(true);
            // The default format for the body's kind is applied at most once per view and never
            // over a format the user picked; later bodies keep the current format.
            if (!m_defaultFormatApplied && !m_userSelectedFormat) {
                m_defaultFormatApplied = true;
                m_currentFormat = ZVBodyViewText::defaultFormat(m_decoded->kind());
                formatButton(m_currentFormat)->setChecked(true);
            }
            displayCurrentFormat();
            return;
        }
        // Decoded but empty: the message had no body. This differs from the last branch, where
        // nothing was decoded at all.
        m_storeData.reset();
        m_copyButton->setEnabled(false);
        m_exportButton->setEnabled(false);
        updateInfoLabel();
        showMessage(ZVLocalization::text("board.this_message_has_no_body", "This message has no body."));
        return;
    }
    m_storeData.reset();
    m_copyButton->setEnabled(false);
    m_exportButton->setEnabled(false);
    updateInfoLabel();
    showMessage(ZVLocalization::text("board.no_body_was_recorded_for_this_message", "No body was recorded for this message."));
}

void ZVTunnelDetailDataView::showMessage(const QString& text)
{
    // Bumping m_drawGeneration drops any hex dump still being made on a worker. m_formatting is
    // cleared so the view stops reporting one.
    ++m_drawGeneration;
    m_formatting = false;
    showOnlyView(textContent());
    setPaneFont(false);
    setPaneText(text);
}

void ZVTunnelDetailDataView::setStateAction(const QString& title, std::function<void()> action)
{
    m_stateAction = std::move(action);
    m_stateButton->setText(title);
    // The button shows only when it has both a title and an action; passing an empty title with an
    // empty action hides it.
    m_stateButton->setVisible(m_stateAction && !title.isEmpty());
}

void ZVTunnelDetailDataView::stateButtonPressed()
{
    if (m_stateAction) {
        // The action may replace itself; run a copy.
        const std::function<void()> action = m_stateAction;
        action();
    }
}

void ZVTunnelDetailDataView::enableMitMForShownHost()
{
    const auto p = processer();
    // Does nothing unless the processer is connected and the connection has a host. Otherwise it
    // adds that host and port to the MitM list and turns MitM on if it is off.
    if (!p || !m_info || m_info->host().isEmpty() || p->connectStatus() != ZVDataProcesser::StatusConnected)
        return;
    p->addMitMHost(ZVMitMEntry::entryForHost(m_info->host(), m_info->port()));
    if (!p->mitmEnabled())
        p->setMitmEnabled(true);
}

void ZVTunnelDetailDataView::turnOnCapture()
{
    // Only switches recording on. Bodies of connections already made stay unrecorded, as the
    // capture-off message says.
    if (const auto p = processer())
        p->setRecorderEnabled(true);
}

QString ZVTunnelDetailDataView::baseInfoText() const
{
    // For example, 1234 bytes with a JSON content type gives the media type, the separator, then
    // the count as decimalByteCount writes it; with no media type, only the count.
    const QString size = ZVBodyViewText::decimalByteCount(m_storeData ? m_storeData->size() : 0);
    const QString media = m_info ? ZVBodyViewText::mediaType(ZVBodyViewText::fullContentType(*m_info, m_isRequestDirection))
                                 : QString();
    return media.isEmpty() ? size : media + kSeparator + size;
}

void ZVTunnelDetailDataView::updateInfoLabel()
{
    if (!m_infoLabel)
        return;
    // The order sets precedence: loading first, then no body, then decode failure, then the size
    // with format details.
    if (m_waitingForDump) {
        m_infoLabel->setText(ZVLocalization::text("board.loading", "Loading"));
        return;
    }
    if (!m_storeData) {
        m_infoLabel->setText(ZVLocalization::text("board.no_body", "No body"));
        return;
    }
    if (m_decodeFailed) {
        m_infoLabel->setText(ZVLocalization::text("board.could_not_be_decoded", "Could not be decoded") + kSeparator
                             + ZVBodyViewText::decimalByteCount(m_storeData->size()));
        return;
    }
    QString text = baseInfoText();
    // The image's source dimensions are added only while the Image format is current and the
    // decoder produced an image.
    if (m_currentFormat == ZVBodyViewText::Image && m_decoded && m_decoded->image()) {
        text += kSeparator
              + ZVFormat::format(QStringLiteral("%ld \u00D7 %ld"),
                                 {m_decoded->image()->sourceWidth(), m_decoded->image()->sourceHeight()});
    } else if (m_currentFormat == ZVBodyViewText::JSON && m_decoded && m_decoded->jsonTruncated()) {
        text += kSeparator + ZVLocalization::text("board.tree_shortened", "tree shortened");
    }
    m_infoLabel->setText(text);
}

QString ZVTunnelDetailDataView::infoText() const
{
    // Reads the label back instead of recomputing it, so it also returns texts set directly, such
    // as "Encrypted" or "Not recorded".
    return m_infoLabel->text();
}

QString ZVTunnelDetailDataView::paneText() const
{
    // Returns the text pane's contents, whichever state last set them.
    return textView()->text();
}
