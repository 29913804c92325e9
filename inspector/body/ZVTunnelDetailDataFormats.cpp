// The body view's formats: the format control, drawing in Hex, Text, JSON and Image, the form
// table, Copy and Export.

#include "inspector/body/ZVTunnelDetailDataView.h"

#include "board/ZVDialogFolders.h"
#include "engine/export/ZVExportFile.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVClipboard.h"
#include "engine/util/ZVUtils.h"
#include "inspector/body/ZVBodyFormModel.h"
#include "inspector/body/ZVBodyImagePane.h"
#include "inspector/body/ZVJSONTreeView.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "platform/Queue.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Margin around the pane's column, and the gap between the Copy and Export buttons.
constexpr int kInset = 5;

// The system's general font at 11 pixels. The buttons, the segmented rows and the info line share
// it, so the controls above the content stay smaller than the 12-pixel pane text.
QFont smallFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    return font;
}

// Auto-default is off, so the button is never made a window's default button just by taking focus.
QPushButton* smallButton(const QString& title, const QString& name, int minimumWidth, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFont(smallFont());
    button->setAutoDefault(false);
    button->setMinimumWidth(minimumWidth);
    return button;
}

// A row of checkable buttons, one chosen at a time: the segmented controls of the view.
QButtonGroup* segmentRow(const QStringList& titles, const QString& name, QHBoxLayout* row, QWidget* parent)
{
    // Each button's id is its index in `titles`. For the format row, formatButton and selectFormat
    // use those ids as format values, so the titles must keep the order of the formats.
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(parent);
        button->setText(titles.at(i));
        // Object names are the row name plus the index: the third format button is "format2".
        button->setObjectName(QStringLiteral("%1%2").arg(name).arg(i));
        button->setCheckable(true);
        button->setFont(smallFont());
        group->addButton(button, i);
        row->addWidget(button);
    }
    return group;
}

} // namespace

// Builds two things around the text view that paneLayout already holds. A top block of format row,
// Copy, Export, info line and state button goes in at index 0. The image pane, zoom bar, JSON tree
// and form table go in right after the text view and start hidden, so only the text view shows at
// first.
void ZVTunnelDetailDataView::buildFormatControls()
{
    QVBoxLayout* column = paneLayout();
    column->setContentsMargins(kInset, kInset, kInset, kInset);

    auto* top = new QWidget(this);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    auto* formats = new QHBoxLayout;
    formats->setSpacing(0);
    m_formatGroup = segmentRow({ZVLocalization::text("board.hex", "Hex"), ZVLocalization::text("board.text", "Text"), QStringLiteral("JSON"),
                                ZVLocalization::text("board.image", "Image")},
                               QStringLiteral("format"), formats, top);
    // Text is the format chosen before any body arrives.
    m_formatGroup->button(ZVBodyViewText::Text)->setChecked(true);
    connect(m_formatGroup, &QButtonGroup::idClicked, this, &ZVTunnelDetailDataView::selectFormat);
    formats->addSpacing(8);
    formats->addStretch(1);
    m_copyButton = smallButton(ZVLocalization::text("board.copy", "Copy"), QStringLiteral("bodyCopy"), 52, top);
    m_exportButton = smallButton(ZVLocalization::text("board.export_as_bin", "Export as bin"), QStringLiteral("bodyExport"), 108, top);
    // Copy and Export start disabled.
    m_copyButton->setEnabled(false);
    m_exportButton->setEnabled(false);
    connect(m_copyButton, &QPushButton::clicked, this, &ZVTunnelDetailDataView::copyBody);
    connect(m_exportButton, &QPushButton::clicked, this, &ZVTunnelDetailDataView::exportData);
    formats->addWidget(m_copyButton);
    formats->addSpacing(kInset);
    formats->addWidget(m_exportButton);
    topColumn->addLayout(formats);

    auto* infoRow = new QHBoxLayout;
    m_infoLabel = new QLabel(ZVLocalization::text("board.loading", "Loading"), top);
    m_infoLabel->setObjectName(QStringLiteral("bodyInfo"));
    m_infoLabel->setTextFormat(Qt::PlainText);
    m_infoLabel->setFont(smallFont());
    m_infoLabel->setForegroundRole(QPalette::PlaceholderText);
    // The line gives way first when the row is short.
    m_infoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The state button has no title and stays hidden until some state needs it.
    m_stateButton = smallButton(QString(), QStringLiteral("bodyStateButton"), 0, top);
    m_stateButton->hide();
    connect(m_stateButton, &QPushButton::clicked, this, &ZVTunnelDetailDataView::stateButtonPressed);
    infoRow->addWidget(m_infoLabel, 1);
    infoRow->addSpacing(8);
    infoRow->addWidget(m_stateButton);
    topColumn->addLayout(infoRow);
    column->insertWidget(0, top);

    // The other content views share the text's place; exactly one of them shows.
    m_imagePane = new ZVBodyImagePane(this);
    m_imagePane->setObjectName(QStringLiteral("bodyImagePane"));
    m_zoomBar = new QWidget(this);
    auto* zoomRow = new QHBoxLayout(m_zoomBar);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->setSpacing(0);
    zoomRow->addStretch(1);
    m_zoomGroup = segmentRow({ZVLocalization::text("board.fit", "Fit"), ZVLocalization::text("board.actual_size", "Actual Size")},
                             QStringLiteral("zoom"), zoomRow, m_zoomBar);
    m_zoomGroup->button(0)->setChecked(true);
    connect(m_zoomGroup, &QButtonGroup::idClicked, this, &ZVTunnelDetailDataView::imageZoomChanged);

    m_jsonTree = new ZVJSONTreeView(this);
    m_jsonTree->setObjectName(QStringLiteral("bodyJSONTree"));

    m_formModel = new ZVBodyFormModel(this);
    m_formTable = new QTableView(this);
    m_formTable->setObjectName(QStringLiteral("bodyFormTable"));
    m_formTable->setModel(m_formModel);
    m_formTable->setAlternatingRowColors(true);
    m_formTable->setFocusPolicy(Qt::NoFocus);
    m_formTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_formTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_formTable->verticalHeader()->hide();
    // Rows have a fixed height taken from the model rather than fitted to their contents.
    m_formTable->verticalHeader()->setDefaultSectionSize(ZVBodyFormModel::kRowHeight);
    m_formTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < ZVBodyFormModel::ColumnCount; ++c)
        m_formTable->setColumnWidth(c, ZVBodyFormModel::columnWidth(c));
    m_formTable->horizontalHeader()->setStretchLastSection(true);
    m_formTable->horizontalHeader()->setMinimumSectionSize(20);

    // The position is found after the top block went in at 0, so the other views land directly
    // below the text view whatever it was preceded by.
    const int after = column->indexOf(textView()) + 1;
    column->insertWidget(after, m_imagePane, 1);
    column->insertWidget(after + 1, m_zoomBar);
    column->insertWidget(after + 2, m_jsonTree, 1);
    column->insertWidget(after + 3, m_formTable, 1);
    m_imagePane->hide();
    m_jsonTree->hide();
    m_zoomBar->hide();
    m_formTable->hide();
}

QAbstractButton* ZVTunnelDetailDataView::formatButton(Format format) const
{
    return m_formatGroup->button(int(format));
}

QAbstractButton* ZVTunnelDetailDataView::zoomButton(int index) const
{
    return m_zoomGroup->button(index);
}

QWidget* ZVTunnelDetailDataView::textContent() const
{
    return textView();
}

// Checks the four views in the same order as showOnlyView and returns the first not explicitly
// hidden, or null when all are. isHidden reads the widget's own hidden flag, so the answer holds
// even before the window is shown.
QWidget* ZVTunnelDetailDataView::visibleContent() const
{
    for (QWidget* view : {static_cast<QWidget*>(textView()), static_cast<QWidget*>(m_imagePane),
                          static_cast<QWidget*>(m_jsonTree), static_cast<QWidget*>(m_formTable)}) {
        if (!view->isHidden())
            return view;
    }
    return nullptr;
}

// Ids outside Hex to Image are ignored. Checking the button again also covers calls that come from
// code rather than from a click.
void ZVTunnelDetailDataView::selectFormat(int format)
{
    if (format < ZVBodyViewText::Hex || format > ZVBodyViewText::Image)
        return;
    m_userSelectedFormat = true;
    m_currentFormat = Format(format);
    formatButton(m_currentFormat)->setChecked(true);
    displayCurrentFormat();
}

// The info label is refreshed even when no body is stored. Bumping the generation makes any hex
// dump still being formatted by setHexText discard its result. Without a usable decoding, the
// requested format is ignored and the raw bytes are shown as hex in the text pane.
void ZVTunnelDetailDataView::displayCurrentFormat()
{
    updateInfoLabel();
    if (!m_storeData)
        return;
    ++m_drawGeneration;
    m_formatting = false;
    if (m_decodeFailed || !m_decoded) {
        showOnlyView(textContent());
        setHexText(*m_storeData);
        return;
    }
    switch (m_currentFormat) {
    case ZVBodyViewText::Hex:
        displayHex(*m_storeData);
        break;
    case ZVBodyViewText::JSON:
        displayJSON();
        break;
    case ZVBodyViewText::Image:
        displayImage();
        break;
    case ZVBodyViewText::Text:
        displayText();
        break;
    }
}

// The zoom bar belongs to the image pane and is shown exactly when the image pane is.
void ZVTunnelDetailDataView::showOnlyView(QWidget* view)
{
    for (QWidget* content : {static_cast<QWidget*>(textView()), static_cast<QWidget*>(m_imagePane),
                             static_cast<QWidget*>(m_jsonTree), static_cast<QWidget*>(m_formTable)})
        content->setVisible(content == view);
    m_zoomBar->setVisible(view == m_imagePane);
}

void ZVTunnelDetailDataView::setPaneFont(bool monospaced)
{
    QFont font = QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    textView()->setFont(font);
}

// A null string becomes an empty literal before it reaches setText.
void ZVTunnelDetailDataView::setPaneText(const QString& text)
{
    setText(text.isNull() ? QStringLiteral("") : text);
}

// The monospace style hint lets a fixed-width fallback be chosen when the named family is not
// installed.
void ZVTunnelDetailDataView::displayHex(const QByteArray& data)
{
    showOnlyView(textContent());
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    textView()->setFont(font);
    setHexText(data);
}

// Up to kInlineHexBytes the dump is made here, at once. Larger bodies show a placeholder while a
// worker builds the dump. The main thread applies the result only if the view still exists and no
// draw started in the meantime; any later displayCurrentFormat raises m_drawGeneration.
void ZVTunnelDetailDataView::setHexText(const QByteArray& data)
{
    if (data.size() <= kInlineHexBytes) {
        m_formatting = false;
        setPaneText(ZVUtils::hexStringOfData(data, kHexLimit));
        return;
    }
    m_formatting = true;
    setPaneText(ZVLocalization::text("board.formatting", "Formatting…"));
    const quint64 drawing = m_drawGeneration;
    QPointer<ZVTunnelDetailDataView> self(this);
    // m_formatting stays true while the dump is pending, so shownText does not hand out the
    // placeholder.
    zd::Queue::globalDefault()->async([self, drawing, data] {
        QString text = ZVUtils::hexStringOfData(data, kHexLimit);
        zd::Queue::main()->async([self, drawing, text = std::move(text)] {
            if (!self || self->m_drawGeneration != drawing)
                return;
            self->m_formatting = false;
            self->setPaneText(text);
        });
    });
}

// A body with form fields or parts goes to the form table rather than the text pane. Otherwise
// pretty JSON is preferred over the plain text. When there is no text, or it is empty, the hex
// dump is shown instead.
void ZVTunnelDetailDataView::displayText()
{
    if (m_decoded->formFields() || m_decoded->parts()) {
        displayForm();
        return;
    }
    showOnlyView(textContent());
    setPaneFont(true);
    const std::optional<QString>& text = m_decoded->text();
    if (text && !text->isEmpty()) {
        const std::optional<QString>& pretty = m_decoded->prettyJSON();
        setPaneText(pretty && !pretty->isEmpty() ? *pretty : *text);
        return;
    }
    setHexText(*m_storeData);
}

void ZVTunnelDetailDataView::displayJSON()
{
    // Without a parsed tree, JSON falls back to the text display, which may itself end in the form
    // table or in hex.
    if (!m_decoded->jsonTree()) {
        displayText();
        return;
    }
    showOnlyView(m_jsonTree);
    m_jsonTree->setJSONObject(*m_decoded->jsonTree());
}

// A missing or null image falls back to hex. Each time an image is shown, the zoom goes back to
// Fit, so a previous Actual Size choice does not carry over.
void ZVTunnelDetailDataView::displayImage()
{
    const QImage image = m_decoded->image() ? m_decoded->image()->imageValue() : QImage();
    if (image.isNull()) {
        displayHex(*m_storeData);
        return;
    }
    showOnlyView(m_imagePane);
    m_imagePane->setImage(image);
    m_zoomGroup->button(0)->setChecked(true);
    m_imagePane->fitImage();
}

// Segment 0 is Fit and 1 is Actual Size, following the title order given to segmentRow.
void ZVTunnelDetailDataView::imageZoomChanged(int segment)
{
    if (segment == 0)
        m_imagePane->fitImage();
    else if (segment == 1)
        m_imagePane->actualSizeImage();
}

void ZVTunnelDetailDataView::displayForm()
{
    showOnlyView(m_formTable);
    m_formModel->setEntries(ZVBodyViewText::formEntries(*m_decoded));
}

// The image is copied only when the Image format is chosen, the pane holds an image and the pane
// is showing. Otherwise the text the view would show is copied.
void ZVTunnelDetailDataView::copyBody()
{
    if (!m_storeData || m_storeData->isEmpty())
        return;
    const auto clipboard = ZVClipboard::shared();
    if (m_currentFormat == ZVBodyViewText::Image && m_imagePane->hasImage() && !m_imagePane->isHidden()) {
        clipboard->setImage(m_imagePane->image());
        return;
    }
    clipboard->setText(shownText());
}

// Priority: the pretty JSON in the JSON format, then the form table's lines when the table shows
// and yields any, then the pane's text. When none of these applies, the hex dump is built here,
// synchronously.
QString ZVTunnelDetailDataView::shownText() const
{
    if (m_currentFormat == ZVBodyViewText::JSON && m_decoded && m_decoded->prettyJSON()
        && !m_decoded->prettyJSON()->isEmpty())
        return *m_decoded->prettyJSON();
    if (!m_formTable->isHidden()) {
        const QString lines = ZVBodyViewText::formCopyText(m_formModel->entries());
        if (!lines.isEmpty())
            return lines;
    }
    // Behind a picture the hidden pane holds whatever it showed last; while a large dump is
    // still being made it holds only its placeholder. Either way: the dump of the bytes.
    const bool paneShown = !textView()->isHidden();
    const QString shown = m_formatting || !paneShown ? QString() : paneText();
    return shown.isEmpty() ? ZVUtils::hexStringOfData(*m_storeData, kHexLimit) : shown;
}

QString ZVTunnelDetailDataView::editorText() const
{
    // Without a body the pane's own text (its state's message) is what there is.
    if (!m_storeData || m_storeData->isEmpty())
        return ZVTunnelDetailTextView::editorText();
    return shownText();
}

// Milliseconds from a fixed reference moment to now, in whole numbers, with the "bin" extension.
// 1000 milliseconds after the reference gives "1000.bin".
QString ZVTunnelDetailDataView::proposedExportName()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const double milliseconds = double(reference.msecsTo(QDateTime::currentDateTimeUtc()));
    return ZVFormat::format(QStringLiteral("%.0f.%@"), {milliseconds, QStringLiteral("bin")});
}

void ZVTunnelDetailDataView::exportData()
{
    if (!m_storeData || m_storeData->isEmpty())
        return;
    // The bytes of the click: a body that arrives while the panel is open is not what was asked for.
    const QByteArray bytes = *m_storeData;
    // The dialog is window-modal and opened without blocking, and it deletes itself when closed.
    // The choice comes back through fileSelected.
    auto* panel = new QFileDialog(window());
    panel->setObjectName(QStringLiteral("bodyExportPanel"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    ZVDialogFolders::apply(panel, QStringLiteral("bin"));
    panel->selectFile(proposedExportName());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    QPointer<ZVTunnelDetailDataView> self(this);
    // The QPointer guards against the view being destroyed while the dialog is open. An empty path
    // writes nothing.
    connect(panel, &QFileDialog::fileSelected, this, [self, bytes](const QString& path) {
        if (self && !path.isEmpty())
            self->writeExport(bytes, path);
    });
    panel->open();
}

// Saves the currently stored bytes to `path` without asking; does nothing when there is no body or
// it is empty.
void ZVTunnelDetailDataView::exportDataTo(const QString& path)
{
    if (!m_storeData || m_storeData->isEmpty())
        return;
    writeExport(*m_storeData, path);
}

// Writing and committing run on a utility worker, so a large body does not hold the main thread.
// The outcome returns to the main thread and is dropped if the view is gone by then.
void ZVTunnelDetailDataView::writeExport(const QByteArray& bytes, const QString& path)
{
    QPointer<ZVTunnelDetailDataView> self(this);
    zd::Queue::globalUtility()->async([self, bytes, path] {
        ZVExportFile file(path);
        file.write(bytes);
        zd::Error error = file.commit();
        zd::Queue::main()->async([self, error = std::move(error)] {
            if (!self)
                return;
            // A failure is shown to the user first. exportFinished is emitted after a success as
            // well as after a failure, carrying the error.
            if (error)
                self->reportExportFailure(error);
            emit self->exportFinished(error);
        });
    });
}

void ZVTunnelDetailDataView::reportExportFailure(const zd::Error& error)
{
    // A window-modal warning that opens without blocking and deletes itself when closed; the
    // error's localized description goes in the informative text.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                ZVLocalization::text("board.the_body_could_not_be_saved", "The body could not be saved."),
                                QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("bodyExportFailure"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(error.localizedDescription);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}
