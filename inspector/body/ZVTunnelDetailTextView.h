#pragma once

#include "engine/model/ZVModelTypes.h"
#include "inspector/body/ZVOutsideEditor.h"

#include <QList>
#include <QWidget>

class QPushButton;
class QVBoxLayout;
class ZVSlicedTextEdit;

// The inspector's read-only text pane: Timing shows in one, and the body view builds on it. When
// an outside editor's command-line tool is installed, a button per editor in the bottom right
// corner opens the pane's current text there (see ZVOutsideEditor); the buttons are chosen once,
// when the pane is made, and then keep a 36-point strip of their own below the text.
//
// Main thread only; the editor's file is written and the editor started on a worker.
class ZVTunnelDetailTextView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonStrip = 36;
    static constexpr int kButtonInset = 5;

    explicit ZVTunnelDetailTextView(QWidget* parent = nullptr);

    // Replaces the text; a null string leaves the pane as it is.
    void setText(const QString& text);
    // Adds the styled runs after what the pane holds.
    void setAttributedText(const QList<ZVStyledRun>& runs);

    ZVSlicedTextEdit* textView() const { return m_textView; }
    // The editor button placed last (the leftmost), or none.
    QPushButton* lastButton() const { return m_lastButton; }
    QPushButton* sublimeButton() const { return m_sublime; }
    QPushButton* vscodeButton() const { return m_vscode; }

public slots:
    void openInSubl();
    void openInVSC();

signals:
    // After a click's file was written and its editor asked to start, or the attempt failed.
    void editorOpenFinished(int outcome, const QString& filePath);

protected:
    // What the editor buttons open: the pane's text. A view that shows something else in the
    // pane's place opens that.
    virtual QString editorText() const;

    // The pane's column: the text view, then the editor buttons' strip when there is one. A view
    // built on the pane adds its own rows and content views here.
    QVBoxLayout* paneLayout() const { return m_layout; }

private:
    void openIn(ZVOutsideEditor::Editor editor);
    void reportFailure(ZVOutsideEditor::Editor editor);
    QPushButton* addButton(const QString& title, const QString& objectName);

    ZVSlicedTextEdit* m_textView = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPushButton* m_lastButton = nullptr;
    QPushButton* m_sublime = nullptr;
    QPushButton* m_vscode = nullptr;
};
