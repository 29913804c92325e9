/*
 * Builds the mock-response rules panel on the shared rewrite-rules panel. The local columnsOf
 * splits each rule line with ZVMockRule::columnsOf and turns it into four display cells; a body
 * that is not a file shows a label in place of its path. showAddDialog lays out a URL field, a
 * body row (type button, body field, Browse), a status field and a headers field. dataTypeChanged
 * keeps Browse, the body field and its placeholder in step with the chosen body type. browseFile
 * opens a single file dialog over the presented sheet and writes the chosen path into the body
 * field. sheetAddAction turns the chosen index back into a body-type word and submits what
 * ZVMockRule::build makes from the five texts.
 */
#include "rules/ZVMapLocalViewController.h"

#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/rules/ZVMockRule.h"
#include "rules/ZVRuleDialog.h"
#include "board/ZVDialogFolders.h"
#include "board/ZVPopUpButton.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Names the Browse button so that dataTypeChanged can find it in the sheet.
const QString kBrowse = QStringLiteral("browse");

// Only a File body shows its path; each inline kind shows a label for that kind instead.
QHash<QString, QString> columnsOf(const QJsonValue& element)
{
    const ZVMockRule::Columns columns = ZVMockRule::columnsOf(ZVRuleColumnsModel::lineOf(element));
    QString path;
    switch (columns.kind) {
    case ZVMockRule::BodyKind::InlineText:
        path = ZVRuleText("board.inline_text", "(inline text)");
        break;
    case ZVMockRule::BodyKind::TinyGif:
        path = ZVRuleText("board.tiny_gif", "(tiny GIF)");
        break;
    case ZVMockRule::BodyKind::InlineContent:
        path = ZVRuleText("board.inline_content", "(inline content)");
        break;
    case ZVMockRule::BodyKind::File:
        path = columns.path;
        break;
    }
    // The keys must match the column keys the constructor gives the model ("url", "path",
    // "status", "header"), or a column stays empty.
    return {{QStringLiteral("url"), columns.url},
            {QStringLiteral("path"), path},
            {QStringLiteral("status"), columns.status},
            {QStringLiteral("header"), columns.hasHeader ? ZVRuleText("board.yes", "Yes") : ZVRuleText("board.no", "No")}};
}

} // namespace

ZVMapLocalViewController::ZVMapLocalViewController(QWidget* parent)
    : ZVRewriteRulesPanel({kZQMockRulesRefreshed, &ZVDataProcesser::refreshMockRules, &ZVDataProcesser::addMockRule,
                           &ZVDataProcesser::removeMockRule, &ZVDataProcesser::mockRules},
                          new ZVRuleColumnsModel(
                              {{QStringLiteral("url"), ZVRuleText("board.url_regex", "URL Regex"), 0.4},
                               {QStringLiteral("path"), ZVRuleText("board.file_path", "File Path"), 0.36},
                               {QStringLiteral("status"), ZVRuleText("board.status", "Status"), 0.1},
                               {QStringLiteral("header"), ZVRuleText("board.has_header", "Has Header"), 0.14}},
                              &columnsOf),
                          parent)
{
}

QString ZVMapLocalViewController::formatHelp() const
{
    return ZVRuleText("board.format_url_regex_data_path_to_file_data_type",
                      "Format: url-regex data=\"/path/to/file\" | data-type=text data=\"...\" | data-type=tiny-gif | "
                      "base64=\"...\"  [status-code=404] [header=\"Name: value|Name2: value2\"]");
}

void ZVMapLocalViewController::showAddDialog()
{
    ZVRuleSheet* sheet = newSheet(ZVRuleText("board.add_mock_response_rule", "Add Mock Response Rule"), {520, 330}, 12);
    QBoxLayout* content = sheet->contentLayout();
    QLineEdit* url = addURLField(sheet, QStringLiteral("^https?://api\\.example\\.com/data"));

    // The body types are the engine's words, shown as they are sent.
    auto* type = new ZVPopUpButton(ZVMockRule::bodyTypes(), sheet);
    // The object name is how sheetChoice in sheetAddAction finds the chosen body type.
    type->setObjectName(ZVRuleField::type);
    type->setFixedWidth(110);
    const QString bodyTitle = ZVRuleText("board.response_body", "Response Body:");
    type->setAccessibleName(bodyTitle);
    // Starts with no placeholder; the dataTypeChanged call before the sheet opens sets it.
    QLineEdit* body = ZVRuleDialogTextField(sheet, ZVRuleField::body, QString(), bodyTitle);
    auto* browse = new QPushButton(ZVRuleText("board.browse", "Browse..."), sheet);
    browse->setObjectName(kBrowse);
    browse->setFixedWidth(90);
    // Browse never becomes an automatic default button, so pressing Enter in a field does not open
    // the file browser.
    browse->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(type);
    // Stretch 1 gives the body field all the row's spare width.
    row->addWidget(body, 1);
    row->addWidget(browse);
    auto* bodyColumn = new QVBoxLayout;
    bodyColumn->setSpacing(4);
    bodyColumn->addWidget(ZVRuleDialogFieldLabel(bodyTitle));
    bodyColumn->addLayout(row);
    content->addLayout(bodyColumn);
    content->addSpacing(10);

    const QString statusTitle = ZVRuleText("board.status_code_optional", "Status Code (optional):");
    QLineEdit* status = ZVRuleDialogTextField(sheet, ZVRuleField::status, QStringLiteral("200"), statusTitle);
    status->setFixedWidth(110);
    content->addLayout(ZVRuleDialogLabelled(ZVRuleDialogFieldLabel(statusTitle), status));
    content->addSpacing(10);
    const QString headersTitle =
        ZVRuleText("board.response_headers_optional_separate_with", "Response Headers (optional, separate with |):");
    QLineEdit* headers = ZVRuleDialogTextField(sheet, ZVRuleField::headers,
                                               QStringLiteral("Content-Type: application/json|Cache-Control: no-store"),
                                               headersTitle);
    content->addLayout(ZVRuleDialogLabelled(ZVRuleDialogFieldLabel(headersTitle), headers));
    content->addStretch(1);

    // A QPointer, so it becomes null once the sheet's field is deleted, and the file handler
    // checks for that.
    m_activePathInput = body;
    connect(type, &ZVPopUpButton::selectionChanged, sheet, [sheet](int index) { dataTypeChanged(sheet, index); });
    // Needs this as its context, because browseFile is a member function and uses the panel's
    // state.
    connect(browse, &QPushButton::clicked, this, [this] { browseFile(); });
    // Called once by hand, so Browse, the body field and its placeholder match the first selection
    // before any change signal arrives.
    dataTypeChanged(sheet, type->indexOfSelectedItem());
    presentSheet(sheet);
    url->setFocus();
}

void ZVMapLocalViewController::dataTypeChanged(QWidget* sheet, int index)
{
    const QStringList& types = ZVMockRule::bodyTypes();
    // The index is clamped into the list: with four types, -1 reads the first and 7 reads the
    // last. This needs bodyTypes to be non-empty.
    const QString type = types.at(std::clamp(index, 0, int(types.size()) - 1));
    if (auto* browse = sheet->findChild<QPushButton*>(kBrowse))
        browse->setEnabled(type == QLatin1String("file"));
    auto* body = sheet->findChild<QLineEdit*>(ZVRuleField::body);
    if (!body)
        return;
    // A tiny-gif body has nothing to type, so the field is disabled for it.
    body->setEnabled(type != QLatin1String("tiny-gif"));
    // Any type other than file, text and base64, tiny-gif among them, gets the built-in GIF note.
    if (type == QLatin1String("file"))
        body->setPlaceholderText(QStringLiteral("/Users/me/mock.json"));
    else if (type == QLatin1String("text"))
        body->setPlaceholderText(QStringLiteral("{\"ok\": true}"));
    else if (type == QLatin1String("base64"))
        body->setPlaceholderText(QStringLiteral("eyJvayI6IHRydWV9"));
    else
        body->setPlaceholderText(ZVRuleText("board.a_built_in_1_1_transparent_gif", "A built-in 1×1 transparent GIF"));
}

void ZVMapLocalViewController::browseFile()
{
    ZVRuleSheet* sheet = presentedSheet();
    // m_browser is a QPointer that clears when the dialog deletes itself on close, so at most one
    // browser is open, and only over a sheet that is on show.
    if (!sheet || m_browser)
        return;
    // A child of the sheet, so it stays in front of it and goes with it.
    auto* browser = new QFileDialog(sheet, ZVRuleText("board.select_mock_response_file", "Select Mock Response File"));
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->setFileMode(QFileDialog::ExistingFile);
    browser->setOption(QFileDialog::DontUseNativeDialog);
    browser->setWindowModality(Qt::WindowModal);
    ZVDialogFolders::apply(browser, QStringLiteral("mock_response"));
    connect(browser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // An empty path is ignored, and so is a selection made after the body field is gone.
        if (m_activePathInput && !path.isEmpty())
            m_activePathInput->setText(path);
    });
    m_browser = browser;
    // open() returns at once; the path arrives later through fileSelected.
    browser->open();
}

void ZVMapLocalViewController::sheetAddAction()
{
    const QStringList& types = ZVMockRule::bodyTypes();
    // QList::value gives an empty string for an index out of range, whereas dataTypeChanged clamps
    // the index instead.
    submit(ZVMockRule::build(sheetText(ZVRuleField::url), types.value(sheetChoice(ZVRuleField::type)),
                             sheetText(ZVRuleField::body), sheetText(ZVRuleField::status),
                             sheetText(ZVRuleField::headers)));
}
