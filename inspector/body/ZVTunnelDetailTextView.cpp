/*
 * Provides the text pane of the inspector's detail tabs: a ZVSlicedTextEdit filling the widget
 * and, when Sublime Text or VSCode is found at construction, a bottom strip of buttons. Each
 * button hands the pane's text to that editor. editorText supplies the text that is sent, and
 * subclasses can override it to send their own rendering. The editor's answer comes back
 * asynchronously. A failed start is reported in a window-modal alert, and every outcome is passed
 * on through editorOpenFinished.
 */
#include "inspector/body/ZVTunnelDetailTextView.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"
#include "inspector/body/ZVSlicedTextEdit.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ZVTunnelDetailTextView::ZVTunnelDetailTextView(QWidget* parent) : QWidget(parent)
{
    m_textView = new ZVSlicedTextEdit(this);
    m_textView->setObjectName(QStringLiteral("detailTextView"));
    auto* layout = new QVBoxLayout(this);
    m_layout = layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 gives the text view all spare height; the button strip added below keeps its fixed
    // height.
    layout->addWidget(m_textView, 1);

    // Asked once: an editor installed later shows its button in panes made afterwards.
    const bool sublime = ZVUtils::checkSublExist();
    const bool vscode = ZVUtils::checkVSCodeExist();
    // With neither editor present, no strip is built at all.
    if (!sublime && !vscode)
        return;
    auto* strip = new QWidget(this);
    strip->setFixedHeight(kButtonStrip);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, kButtonInset, kButtonInset);
    row->setSpacing(kButtonInset);
    row->addStretch(1);
    // Placed right to left: each new button goes left of the one before.
    if (sublime) {
        m_sublime = addButton(ZVLocalization::stringForKey(QStringLiteral("board.open_in_sublime_text"),
                                                           QStringLiteral("Open in Sublime Text")),
                              QStringLiteral("openInSublime"));
        connect(m_sublime, &QPushButton::clicked, this, &ZVTunnelDetailTextView::openInSubl);
    }
    if (vscode) {
        m_vscode = addButton(
            ZVLocalization::stringForKey(QStringLiteral("board.open_in_vscode"), QStringLiteral("Open in VSCode")),
            QStringLiteral("openInVSCode"));
        connect(m_vscode, &QPushButton::clicked, this, &ZVTunnelDetailTextView::openInVSC);
    }
    // Added after the stretch, VSCode first and then Sublime, so Sublime ends up rightmost.
    if (m_vscode)
        row->addWidget(m_vscode, 0, Qt::AlignBottom);
    if (m_sublime)
        row->addWidget(m_sublime, 0, Qt::AlignBottom);
    layout->addWidget(strip);
}

QPushButton* ZVTunnelDetailTextView::addButton(const QString& title, const QString& objectName)
{
    auto* button = new QPushButton(title, this);
    button->setObjectName(objectName);
    // Disabling auto-default keeps Enter from pressing the button; m_lastButton holds the most
    // recently made one.
    button->setAutoDefault(false);
    m_lastButton = button;
    return button;
}

void ZVTunnelDetailTextView::setText(const QString& text)
{
    // A null string is ignored and the pane keeps its text; an empty but non-null string is still
    // passed on.
    if (text.isNull())
        return;
    m_textView->replaceText(text);
}

void ZVTunnelDetailTextView::setAttributedText(const QList<ZVStyledRun>& runs)
{
    // Appends the runs to what the pane holds instead of replacing it.
    m_textView->appendRuns(runs);
}

QString ZVTunnelDetailTextView::editorText() const
{
    return m_textView->text();
}

void ZVTunnelDetailTextView::openInSubl()
{
    openIn(ZVOutsideEditor::Editor::SublimeText);
}

void ZVTunnelDetailTextView::openInVSC()
{
    openIn(ZVOutsideEditor::Editor::VSCode);
}

void ZVTunnelDetailTextView::openIn(ZVOutsideEditor::Editor editor)
{
    QPointer<ZVTunnelDetailTextView> self(this);
    // The QPointer guards the callback, which may arrive after the pane is gone.
    ZVOutsideEditor::open(editor, editorText(), [self, editor](const ZVOutsideEditor::Result& result) {
        if (!self)
            return;
        // A file that could not be written ends the action quietly; an editor that cannot be
        // started is worth a word.
        if (result.outcome == ZVOutsideEditor::Outcome::EditorMissing
            || result.outcome == ZVOutsideEditor::Outcome::StartFailed)
            self->reportFailure(editor);
        emit self->editorOpenFinished(int(result.outcome), result.filePath);
    });
}

void ZVTunnelDetailTextView::reportFailure(ZVOutsideEditor::Editor editor)
{
    const QString message =
        editor == ZVOutsideEditor::Editor::SublimeText
            ? ZVLocalization::stringForKey(QStringLiteral("board.sublime_text_could_not_be_started"),
                                           QStringLiteral("Sublime Text could not be started."))
            : ZVLocalization::stringForKey(QStringLiteral("board.vscode_could_not_be_started"),
                                           QStringLiteral("VSCode could not be started."));
    // Opened window-modal without blocking. It deletes itself when closed, so no pointer to it is
    // kept.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("editorFailureAlert"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}
