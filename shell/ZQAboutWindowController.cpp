#include "shell/ZQAboutWindowController.h"

#include "board/ZVLabel.h"
#include "engine/localization/ZVFormat.h"
#include "shell/ZQAnalytics.h"
#include "shell/ZQAppIcon.h"
#include "shell/ZQText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#ifndef ZD_BUILD_NUMBER
// Used only when the build defines no build number; the version line then ends in "(1)".
#define ZD_BUILD_NUMBER "1"
#endif
#ifndef ZD_WEBSITE_URL
#define ZD_WEBSITE_URL "https://zelto.example/"
#endif

namespace {

// An opacity below 1 lowers the alpha of the WindowText colour, so 0.6 draws the secondary lines
// at 60% strength; 1.0 leaves the palette untouched.
QLabel* makeLabel(QWidget* parent, const QString& text, int pixelSize, double opacity)
{
    auto* label = new ZVLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    if (opacity < 1.0) {
        QPalette palette = label->palette();
        QColor colour = palette.color(QPalette::WindowText);
        colour.setAlphaF(float(opacity));
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

ZQAboutWindowController::ZQAboutWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The size is fixed before setupUI because layoutContents reads width() and height() to place
    // everything.
    setFixedSize(contentSize());
    setWindowIcon(ZQAppIcon::icon());
    setAccessibleName(ZQLocalized("About"));
    setupUI();
}

QString ZQAboutWindowController::versionText(const QString& shortVersion, const QString& build)
{
    return ZVFormat::format(ZQLocalized("Version: %1$@ (%2$@)"), {shortVersion, build});
}

QString ZQAboutWindowController::copyrightNotice()
{
    return QStringLiteral("Copyright \u00A9 2026 Marvok. All rights reserved.");
}

QString ZQAboutWindowController::licenseString()
{
    // A missing or unreadable resource gives an empty string, which leaves the acknowledgements
    // view blank.
    QFile file(QStringLiteral(":/ZeltoDashboard/acknowledgements.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString ZQAboutWindowController::websiteAddress()
{
    return QStringLiteral(ZD_WEBSITE_URL);
}

void ZQAboutWindowController::setupUI()
{
    m_icon = new QLabel(this);
    m_icon->setPixmap(QPixmap::fromImage(ZQAppIcon::image(90)));
    m_icon->setAccessibleName(ZQLocalized("Application icon"));

    m_name = makeLabel(this, QStringLiteral("Zelto Dashboard"), 40, 1.0);
    m_version = makeLabel(this,
                          versionText(QCoreApplication::applicationVersion(), QStringLiteral(ZD_BUILD_NUMBER)),
                          12, 0.6);
    m_copyright = makeLabel(this, copyrightNotice(), 12, 0.6);
    m_heading = makeLabel(this, ZQLocalized("Acknowledgments"), 12, 0.6);

    m_acknowledgements = new QPlainTextEdit(this);
    m_acknowledgements->setReadOnly(true);
    m_acknowledgements->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_acknowledgements->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_acknowledgements->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_acknowledgements->setAccessibleName(ZQLocalized("Acknowledgments"));
    QFont font = m_acknowledgements->font();
    font.setPixelSize(12);
    m_acknowledgements->setFont(font);
    m_acknowledgements->setPlainText(licenseString());
    m_acknowledgements->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 3px; }"));

    m_website = new QPushButton(ZQLocalized("Visit Zelto Website"), this);
    connect(m_website, &QPushButton::clicked, this, &ZQAboutWindowController::openWebsite);
    // Placement runs only after every child exists, since it reads their size hints.
    layoutContents();
}

void ZQAboutWindowController::layoutContents()
{
    // In the 500 by 300 window the icon sits at 20,25, the text column starts at x 125, and each
    // label is cut to end 20 pixels short of the right edge but never to a negative width. The
    // acknowledgements box is therefore 500 - 20 - 125 = 355 wide and stops 40 pixels above the
    // bottom, which leaves room for the button.
    const int w = width();
    const int h = height();
    const auto place = [](QLabel* label, int x, int y, int maxRight) {
        const QSize hint = label->sizeHint();
        label->setGeometry(x, y, qMax(0, qMin(hint.width(), maxRight - x)), hint.height());
    };
    m_icon->setGeometry(20, 25, 90, 90);
    place(m_name, 20 + 90 + 10, 25, w - 20);
    const int textLeft = 20 + 90 + 15;
    // bottom() is the label's last pixel row, so +1 is the row just below it, before the 5-pixel
    // gap.
    place(m_version, textLeft, m_name->geometry().bottom() + 1 + 5, w - 20);
    place(m_copyright, textLeft, m_version->geometry().bottom() + 1 + 5, w - 20);
    place(m_heading, textLeft, m_copyright->geometry().bottom() + 1 + 15, w - 20);
    const int top = m_heading->geometry().bottom() + 1 + 5;
    m_acknowledgements->setGeometry(textLeft, top, qMax(0, w - 20 - textLeft), qMax(0, h - 40 - top));
    const QSize button = m_website->sizeHint();
    // The button keeps its preferred size, anchored 15 pixels from the right and 10 from the
    // bottom.
    m_website->setGeometry(w - 15 - button.width(), h - 10 - button.height(), button.width(), button.height());
}

void ZQAboutWindowController::openWebsite()
{
    ZQAnalytics::logEvent(QStringLiteral("about_website_opened"));
    QDesktopServices::openUrl(QUrl(websiteAddress()));
}

void ZQAboutWindowController::closeEvent(QCloseEvent* event)
{
    // Acceptance is read after the base handler has decided it, and the flag stops a second close
    // event from signalling again.
    QWidget::closeEvent(event);
    if (event->isAccepted() && !m_willCloseSent) {
        m_willCloseSent = true;
        emit windowWillClose();
    }
}

void ZQAboutWindowController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContents();
}
