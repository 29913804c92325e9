/*
 * Builds the connect window in its constructor with Qt layouts: a title, one preselected choice
 * for this computer, and Cancel and Connect buttons. Both buttons end by closing the window.
 * Connect first emits its request, and the close event then emits windowWillClose once.
 */
#include "shell/ZQConnectWindow.h"

#include "shell/ZQAppIcon.h"
#include "shell/ZQText.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ZQConnectWindow::ZQConnectWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(ZQLocalized("Zelto New Dashboard"));
    setWindowIcon(ZQAppIcon::icon());
    setFixedSize(contentSize());

    auto* title = new QLabel(ZQLocalized("Zelto New Dashboard"), this);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);

    auto* local = new QRadioButton(ZQLocalized("This computer"), this);
    // The only choice is checked from the start, so Connect always has a selection.
    local->setChecked(true);

    m_connect = new QPushButton(ZQLocalized("Connect"), this);
    m_connect->setDefault(true);
    m_cancel = new QPushButton(ZQLocalized("Cancel"), this);
    connect(m_connect, &QPushButton::clicked, this, &ZQConnectWindow::connectAction);
    connect(m_cancel, &QPushButton::clicked, this, &ZQConnectWindow::cancelAction);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 20);
    layout->addWidget(title);
    layout->addSpacing(20);
    layout->addWidget(local);
    layout->addStretch(1);
    layout->addLayout(buttons);
}

void ZQConnectWindow::connectAction()
{
    // Emitting before close() means the board already exists when the close is reported to the
    // delegate.
    emit localBoardRequested();
    close();
}

void ZQConnectWindow::cancelAction()
{
    close();
}

void ZQConnectWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Acceptance is read after the base handler, and the flag keeps a repeated close from
    // reporting twice.
    if (event->isAccepted() && !m_willCloseSent) {
        m_willCloseSent = true;
        emit windowWillClose();
    }
}
