/*
 * Builds the connect window's view: a header, three exclusive choices (local, remote, USB), a
 * remote box that switches between a new-profile form and a saved-profile picker, a USB form fed
 * by device discovery, and a bottom bar with Connect and Cancel. Every toggle, edit or device
 * update runs updateState, which re-derives which controls are enabled and whether Connect may be
 * pressed. connectAction re-checks the same rules before handing the choice to the delegate and
 * closing the window. viewWillAppear and viewWillDisappear bracket discovery, and a generation
 * counter drops device lists that arrive after discovery was stopped or restarted.
 */
#include "shell/ZQStartViewController.h"

#include "board/ZVLabel.h"
#include "platform/Queue.h"
#include "shell/ZQAnalytics.h"
#include "shell/ZQAppIcon.h"
#include "shell/ZQDeviceSource.h"
#include "shell/ZQKeychain.h"
#include "shell/ZQPopUpButton.h"
#include "shell/ZQRemoteInput.h"
#include "shell/ZQStartDelegate.h"
#include "shell/ZQText.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabBar>

#include <cmath>

namespace {

// Pixels. kWidth and kHeight are the initial size; kWidth is also the width that
// fittingContentSize returns whenever any section is visible.
constexpr int kWidth = 560;
constexpr int kHeight = 500;
constexpr int kHeaderHeight = 120;
// Both the bottom band's height and part of the space that fittingContentSize adds below the
// content.
constexpr int kBottomHeight = 45;
constexpr int kBoxInset = 40;
constexpr int kLabelWidth = 100;

// A full-width band in the window's background colour at 95 % opacity.
class Band : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor colour = palette().color(QPalette::Window);
        colour.setAlphaF(0.95f);
        QPainter(this).fillRect(rect(), colour);
    }
};

// A box with a 1-point border in the separator colour and rounded corners.
class BorderBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        // The half-pixel inset centres the 1-pixel pen on whole pixels, so the stroke is not
        // clipped at the widget's edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

QLineEdit* makeField(QWidget* parent, int width, const QString& placeholder, const QString& accessibleName)
{
    auto* field = new QLineEdit(parent);
    QFont font = field->font();
    // A fixed pixel size, the same for every field.
    font.setPixelSize(13);
    field->setFont(font);
    // A fixed width matters to layoutRows, which keeps a control's own width whenever it is
    // positive.
    field->setFixedWidth(width);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    return field;
}

// Masked, and its text cannot leave it: no copy, no cut, no drag.
QLineEdit* makePasswordField(QWidget* parent, const QString& accessibleName)
{
    QLineEdit* field = makeField(parent, 200, ZQLocalized("Password"), accessibleName);
    field->setEchoMode(QLineEdit::Password);
    // QLineEdit's Password echo mode already blocks copy and cut; dragging is turned off
    // separately here.
    field->setDragEnabled(false);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

ZVLabel* makeFormLabel(QWidget* parent, const char* text)
{
    // The English text is passed through ZQLocalized, so the shell's text table can translate it.
    auto* label = new ZVLabel(ZQLocalized(text), parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(kLabelWidth);
    return label;
}

// Rows of a form box: labels 10 from the box's left, the first 10 below its top, each next one
// 10 below the previous label; each control 10 right of its label, centred on it. Returns the
// last label's bottom.
int layoutRows(QWidget* box)
{
    // Example: two labels 20 high put the first at y 10–30 and the second at y 40–60, and 60 is
    // returned. A 24-high control beside the first label sits at y 10 + 10 - 12 = 8.
    int top = 10;
    int bottom = top;
    // Rows follow children() order, which is creation order, so labels must be created top to
    // bottom. Controls are found only through each label's buddy, and a label without a buddy
    // still takes a row.
    for (QObject* child : box->children()) {
        auto* label = qobject_cast<ZVLabel*>(child);
        if (!label)
            continue;
        QWidget* control = label->buddy();
        const int height = label->sizeHint().height();
        label->setGeometry(10, top, kLabelWidth, height);
        if (control) {
            // A control that already has a width keeps it; only one of zero width takes its size
            // hint's width. The height always comes from the size hint.
            const QSize hint(control->width() > 0 ? control->width() : control->sizeHint().width(),
                             control->sizeHint().height());
            control->setGeometry(10 + kLabelWidth + 10, top + height / 2 - hint.height() / 2, hint.width(),
                                 hint.height());
        }
        bottom = top + height;
        top = bottom + 10;
    }
    return bottom;
}

void placeAtSizeHint(QWidget* widget, int x, int y)
{
    widget->setGeometry(x, y, widget->sizeHint().width(), widget->sizeHint().height());
}

} // namespace

// A null keychain or device source falls back to the shared one. The delegate is held weakly, and
// connectAction does nothing once it is gone.
ZQStartViewController::ZQStartViewController(std::weak_ptr<ZQStartDelegate> delegate,
                                             std::shared_ptr<ZQKeychain> keychain,
                                             std::shared_ptr<ZQDeviceSource> devices, QWidget* parent)
    : QWidget(parent), m_delegate(std::move(delegate)),
      m_keychain(keychain ? std::move(keychain) : ZQKeychain::shared()),
      m_deviceSource(devices ? std::move(devices) : ZQDeviceSource::shared())
{
    // The view of the connect window: transparent, 560 by 500 until the window fits it.
    setAutoFillBackground(false);
    resize(kWidth, kHeight);
    setupUI();
    // The toggled handler is connected in setupUI, so checking Local here already runs updateState
    // through it.
    m_localButton->setChecked(true);
    updateState();
    updateProfile();
}

ZQStartViewController::~ZQStartViewController()
{
    // Stops discovery only when viewWillDisappear has not already stopped it.
    if (m_discovering)
        m_deviceSource->stop();
}

QWidget* ZQStartViewController::makeBox()
{
    return new BorderBox(this);
}

void ZQStartViewController::setupUI()
{
    m_headerBand = new Band(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(ZQAppIcon::image(90)));
    icon->setFixedSize(90, 90);
    icon->setScaledContents(true);
    icon->setAccessibleName(ZQLocalized("Application icon"));
    m_icon = icon;
    auto* title = new ZVLabel(ZQLocalized("New Dashboard"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(34);
    title->setFont(titleFont);
    m_title = title;
    auto* description = new QLabel(
        ZQLocalized("Zelto Dashboard can connect to Zelto instances anywhere. Please enable the external "
                    "access in the destination device."),
        this);
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    QFont descriptionFont = description->font();
    descriptionFont.setPixelSize(14);
    description->setFont(descriptionFont);
    // Dims the whole description to 60 % opacity.
    auto* opacity = new QGraphicsOpacityEffect(description);
    opacity->setOpacity(0.6);
    description->setGraphicsEffect(opacity);
    m_description = description;

    m_localButton = new QRadioButton(ZQLocalized("Connect to Local Machine"), this);
    m_remoteButton = new QRadioButton(ZQLocalized("Connect to Remote Machine"), this);
    m_usbButton = new QRadioButton(ZQLocalized("Connect via USB"), this);
    // Only the toggled(true) signal reacts. Switching choices unchecks one radio and checks
    // another, and this way runs updateState once, not twice.
    for (QRadioButton* radio : {m_localButton, m_remoteButton, m_usbButton})
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                updateState();
        });

    m_remoteSegmentControl = new QTabBar(this);
    m_remoteSegmentControl->addTab(ZQLocalized("New Remote Machine"));
    m_remoteSegmentControl->addTab(ZQLocalized("Saved Remote Machine"));
    m_remoteSegmentControl->setExpanding(false);
    m_remoteSegmentControl->setDrawBase(false);
    m_remoteSegmentControl->setCurrentIndex(0);
    // Stays disabled until Remote is chosen, when updateState enables it.
    m_remoteSegmentControl->setEnabled(false);
    connect(m_remoteSegmentControl, &QTabBar::currentChanged, this, &ZQStartViewController::updateRemoteView);

    m_remoteView = makeBox();
    // The placeholders are literal example values and are not localized.
    m_remoteHost = makeField(m_remoteView, 200, QStringLiteral("127.0.0.1"), ZQLocalized("Host"));
    m_remotePort = makeField(m_remoteView, 100, QStringLiteral("6170"), ZQLocalized("Port"));
    m_remotePassword = makePasswordField(m_remoteView, ZQLocalized("Password"));
    // Labels are created after their controls, in row order, as layoutRows requires.
    makeFormLabel(m_remoteView, "Host:")->setBuddy(m_remoteHost);
    makeFormLabel(m_remoteView, "Port:")->setBuddy(m_remotePort);
    makeFormLabel(m_remoteView, "Password:")->setBuddy(m_remotePassword);
    m_remoteSaveButton = new QPushButton(ZQLocalized("Save"), m_remoteView);
    connect(m_remoteSaveButton, &QPushButton::clicked, this, &ZQStartViewController::saveAction);

    m_remoteStoreView = makeBox();
    m_storedRemoteConnect = new ZQPopUpButton(m_remoteStoreView);
    m_storedRemoteConnect->setFixedWidth(200);
    m_storedRemoteConnect->setAccessibleName(ZQLocalized("Saved profile"));
    // A placeholder item with tag 0, and the popup stays disabled while there are no profiles.
    m_storedRemoteConnect->addItem(ZQLocalized("No Profile"), 0);
    m_storedRemoteConnect->selectItemAtIndex(0);
    m_storedRemoteConnect->setEnabled(false);
    makeFormLabel(m_remoteStoreView, "Machine:")->setBuddy(m_storedRemoteConnect);
    connect(m_storedRemoteConnect, &ZQPopUpButton::activated, this, &ZQStartViewController::storedRemoteConnectSelected);
    m_removeStoreButton = new QPushButton(ZQLocalized("Delete Selected Profile"), m_remoteStoreView);
    connect(m_removeStoreButton, &QPushButton::clicked, this, &ZQStartViewController::removeRemote);
    // Hidden at start because tab 0, the new-remote form, is current.
    m_remoteStoreView->hide();

    m_usbFormView = makeBox();
    m_usbDevicePopup = new ZQPopUpButton(m_usbFormView);
    m_usbDevicePopup->setFixedWidth(200);
    m_usbDevicePopup->setAccessibleName(ZQLocalized("Device"));
    m_usbPort = makeField(m_usbFormView, 100, QStringLiteral("6170"), ZQLocalized("Port"));
    m_usbPassword = makePasswordField(m_usbFormView, ZQLocalized("Password"));
    makeFormLabel(m_usbFormView, "Device:")->setBuddy(m_usbDevicePopup);
    makeFormLabel(m_usbFormView, "Port:")->setBuddy(m_usbPort);
    makeFormLabel(m_usbFormView, "Password:")->setBuddy(m_usbPassword);
    // A different device can change the port limit, so the state is re-derived.
    connect(m_usbDevicePopup, &ZQPopUpButton::activated, this, &ZQStartViewController::updateState);

    // Every keystroke re-checks whether the form is complete.
    for (QLineEdit* field : {m_remoteHost, m_remotePort, m_remotePassword, m_usbPort, m_usbPassword})
        connect(field, &QLineEdit::textChanged, this, &ZQStartViewController::updateState);

    m_bottomBarView = new Band(this);
    m_connectButton = new QPushButton(ZQLocalized("Connect"), m_bottomBarView);
    m_connectButton->setDefault(true);
    m_cancelButton = new QPushButton(ZQLocalized("Cancel"), m_bottomBarView);
    connect(m_connectButton, &QPushButton::clicked, this, &ZQStartViewController::connectAction);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZQStartViewController::cancelAction);
    // Return is the default button's key anywhere in the window, text fields included.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        // Fires anywhere in the window. The handler clicks only an enabled button, so an
        // incomplete form is never submitted by Return.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_connectButton->isEnabled())
                m_connectButton->click();
        });
    }

    // Laid out once here; resizeEvent lays everything out again.
    layoutControls();
}

void ZQStartViewController::layoutControls()
{
    // Lowered so its siblings, the icon, title and description, are drawn over it.
    m_headerBand->setGeometry(0, 0, width(), kHeaderHeight);
    m_headerBand->lower();
    // The icon's bottom sits 10 above the header's bottom: y = 120 - 10 - 90 = 20.
    m_icon->setGeometry(20, kHeaderHeight - 10 - 90, 90, 90);
    // textLeft is 125. At a width of 560, textWidth = min(415, 560 - 20 - 125) = 415.
    const int textLeft = 20 + 90 + 15;
    const int textWidth = qMin(415, width() - 20 - textLeft);
    m_title->setGeometry(textLeft, m_icon->y(), textWidth, m_title->sizeHint().height());
    // geometry().bottom() is y + height - 1, hence the +1 throughout to get the first free row,
    // here followed by a 5-pixel gap.
    m_description->setGeometry(textLeft, m_title->geometry().bottom() + 1 + 5, textWidth,
                               m_description->heightForWidth(textWidth));

    placeAtSizeHint(m_localButton, 35, kHeaderHeight + 20);
    placeAtSizeHint(m_remoteButton, 35, m_localButton->geometry().bottom() + 1 + 10);
    const QSize segments = m_remoteSegmentControl->sizeHint();
    m_remoteSegmentControl->setGeometry((width() - segments.width()) / 2, m_remoteButton->geometry().bottom() + 1 + 10,
                                        segments.width(), segments.height());
    // Inset 40 on each side, so 480 wide at a width of 560, and 115 high. Both remote boxes share
    // this rectangle because only one is shown at a time.
    const QRect remoteBox(kBoxInset, m_remoteSegmentControl->geometry().bottom() + 1 + 5, width() - 2 * kBoxInset, 115);
    m_remoteView->setGeometry(remoteBox);
    m_remoteStoreView->setGeometry(remoteBox);

    const int passwordLabelBottom = layoutRows(m_remoteView);
    // The Save button sits 10 below the password label, aligned with the left edge of the password
    // field.
    placeAtSizeHint(m_remoteSaveButton, m_remotePassword->x(), passwordLabelBottom + 10);

    // The saved-profile box: its row centred 15 above the middle, the delete button 15 below.
    layoutRows(m_remoteStoreView);
    // For a height of 115, middle is 57, so the row is centred at 42 and the delete button at 72.
    const int middle = remoteBox.height() / 2;
    for (QObject* child : m_remoteStoreView->children()) {
        if (auto* label = qobject_cast<ZVLabel*>(child))
            label->move(10, middle - 15 - label->height() / 2);
    }
    m_storedRemoteConnect->move(10 + kLabelWidth + 10, middle - 15 - m_storedRemoteConnect->height() / 2);
    const QSize remove = m_removeStoreButton->sizeHint();
    m_removeStoreButton->setGeometry(m_storedRemoteConnect->x(), middle + 15 - remove.height() / 2, remove.width(),
                                     remove.height());

    // The USB section sits below the shared remote box, whichever of the two remote boxes is
    // showing.
    placeAtSizeHint(m_usbButton, 35, remoteBox.bottom() + 1 + 10);
    m_usbFormView->setGeometry(kBoxInset, m_usbButton->geometry().bottom() + 1 + 10, width() - 2 * kBoxInset, 95);
    layoutRows(m_usbFormView);

    // The band is pinned to the view's bottom. Connect sits 20 from the right edge and Cancel 10
    // to its left, both centred vertically in the band.
    m_bottomBarView->setGeometry(0, height() - kBottomHeight, width(), kBottomHeight);
    const QSize connectSize = m_connectButton->sizeHint();
    const QSize cancelSize = m_cancelButton->sizeHint();
    m_connectButton->setGeometry(width() - 20 - connectSize.width(), (kBottomHeight - connectSize.height()) / 2,
                                 connectSize.width(), connectSize.height());
    m_cancelButton->setGeometry(m_connectButton->x() - 10 - cancelSize.width(),
                                (kBottomHeight - cancelSize.height()) / 2, cancelSize.width(), cancelSize.height());
}

void ZQStartViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

QSize ZQStartViewController::fittingContentSize()
{
    // Lays out first so that the geometries reflect the current size and size hints.
    layoutControls();
    std::optional<int> lowest;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_localButton, m_remoteButton, m_remoteSegmentControl, m_remoteView,
                                                           m_remoteStoreView, m_usbButton, m_usbFormView}) {
        // isHidden reflects an explicit hide, so the inactive remote box is skipped even before
        // the window is shown.
        if (!widget->isHidden())
            lowest = qMax(lowest.value_or(0), widget->geometry().y() + widget->height());
    }
    // Only when every listed widget is hidden does the current size stand.
    if (!lowest)
        return size();
    // Example: a lowest bottom of 400 gives a height of 400 + 20 + 45 = 465.
    return QSize(kWidth, int(std::ceil(double(*lowest + 20 + kBottomHeight))));
}

bool ZQStartViewController::remoteFieldsComplete() const
{
    return ZQRemoteInput::remoteFieldsComplete(m_remoteHost->text(), m_remotePort->text(), m_remotePassword->text());
}

void ZQStartViewController::updateState()
{
    // Starts with everything disabled and enables according to the checked choice. The radios
    // share a parent and so are exclusive, which means at most one branch below enables Connect.
    m_connectButton->setEnabled(false);
    m_remoteSegmentControl->setEnabled(false);
    if (m_localButton->isChecked())
        m_connectButton->setEnabled(true);
    if (m_remoteButton->isChecked()) {
        m_remoteSegmentControl->setEnabled(true);
        for (QLineEdit* field : {m_remoteHost, m_remotePort, m_remotePassword})
            field->setEnabled(true);
        // Any index other than 1, including -1 for no tab, shows the new-remote form.
        if (m_remoteSegmentControl->currentIndex() != 1) {
            m_remoteView->show();
            m_remoteStoreView->hide();
            const bool complete = remoteFieldsComplete();
            m_remoteSaveButton->setEnabled(complete);
            m_connectButton->setEnabled(complete);
        } else {
            m_remoteView->hide();
            m_remoteStoreView->show();
            const bool haveProfiles = !m_profiles.isEmpty();
            m_storedRemoteConnect->setEnabled(haveProfiles);
            m_removeStoreButton->setEnabled(haveProfiles);
            // Connect needs at least one profile, and the selected profile must also be complete.
            m_connectButton->setEnabled(haveProfiles && profileComplete(selectedRemoteProfile()));
            m_remoteSaveButton->setEnabled(false);
        }
    } else {
        for (QWidget* control : std::initializer_list<QWidget*>{m_remoteHost, m_remotePort, m_remotePassword, m_remoteSaveButton})
            control->setEnabled(false);
    }
    if (m_usbButton->isChecked()) {
        m_usbPort->setEnabled(true);
        m_usbPassword->setEnabled(true);
        m_usbDevicePopup->setEnabled(!m_usbDevices.isEmpty());
        // The device port must be a port (one lower at most for iOS, reached on the next port).
        ZQRemoteInput::DeviceKind kind = ZQRemoteInput::DeviceKind::None;
        // Tags are indices into m_usbDevices, as applyDevices sets them. An out-of-range tag means
        // no known device, so the full port range applies.
        const qint64 tag = m_usbDevicePopup->selectedTag();
        if (tag >= 0 && tag < m_usbDevices.size())
            kind = m_usbDevices.at(tag).isAndroid() ? ZQRemoteInput::DeviceKind::Android : ZQRemoteInput::DeviceKind::IOS;
        if (ZQRemoteInput::usbPortValid(m_usbPort->text(), kind) && !m_usbPassword->text().isEmpty())
            m_connectButton->setEnabled(true);
    } else {
        for (QWidget* control : std::initializer_list<QWidget*>{m_usbPort, m_usbPassword, m_usbDevicePopup})
            control->setEnabled(false);
    }
}

void ZQStartViewController::updateRemoteView()
{
    const bool saved = m_remoteSegmentControl->currentIndex() == 1;
    m_remoteView->setHidden(saved);
    m_remoteStoreView->setHidden(!saved);
    // Entering the saved tab while profiles exist applies the selected profile through
    // storedRemoteConnectSelected.
    if (saved && !m_profiles.isEmpty())
        storedRemoteConnectSelected();
    updateState();
}

void ZQStartViewController::connectAction()
{
    // Once the delegate is gone, nothing happens and the window stays open.
    const std::shared_ptr<ZQStartDelegate> delegate = m_delegate.lock();
    if (!delegate)
        return;
    if (m_localButton->isChecked()) {
        delegate->createLocalWindow();
        // Closed only after the delegate returns, which by the delegate's contract is when the
        // board exists.
        closeWindow();
    } else if (m_remoteButton->isChecked()) {
        QString host;
        qint64 port = 0;
        QString password;
        if (m_remoteSegmentControl->currentIndex() == 1) {
            const std::optional<ZQRemoteProfile> profile = selectedRemoteProfile();
            // Re-checked here rather than relying on the button's enabled state.
            if (!profileComplete(profile))
                return;
            host = profile->host;
            // The stored port text is parsed exactly as typed text is.
            port = ZQRemoteInput::integerValue(profile->port);
            password = profile->password.value_or(QString());
        } else {
            if (!remoteFieldsComplete())
                return;
            host = m_remoteHost->text();
            port = ZQRemoteInput::integerValue(m_remotePort->text());
            password = m_remotePassword->text();
        }
        // Blanks around a typed host would make the connection fail; they are not part of it.
        host = host.trimmed();
        // Re-checked after trimming, which covers the saved-profile path, where the host was not
        // trimmed before.
        if (host.isEmpty() || !ZQRemoteInput::isPort(port) || password.isEmpty())
            return;
        delegate->createRemoteWindowWithHost(host, port, password);
        closeWindow();
    } else if (m_usbButton->isChecked()) {
        const qint64 tag = m_usbDevicePopup->selectedTag();
        if (tag < 0 || tag >= m_usbDevices.size()) {
            // No device, or a stale tag: the failure is logged and an application-modal alert is
            // shown instead of connecting.
            ZQAnalytics::logEvent(QStringLiteral("connection_failed"),
                                  QVariantMap{{QStringLiteral("connection_type"), QStringLiteral("usb")},
                                              {QStringLiteral("reason"), QStringLiteral("no_device_selected")}});
            showAlert(ZQLocalized("No device selected"), QString(), true);
            return;
        }
        // The device is taken by value before the delegate is called.
        const ZQDeviceInfo device = m_usbDevices.at(tag);
        const qint64 port = ZQRemoteInput::integerValue(m_usbPort->text());
        const ZQRemoteInput::DeviceKind kind =
            device.isAndroid() ? ZQRemoteInput::DeviceKind::Android : ZQRemoteInput::DeviceKind::IOS;
        if (!ZQRemoteInput::usbPortValid(m_usbPort->text(), kind) || m_usbPassword->text().isEmpty())
            return;
        // An iOS device is identified to the delegate by the integer in its payload, an Android
        // device by its identifier used as the serial.
        if (!device.isAndroid())
            delegate->createRemoteWindowWithUSBPort(port, m_usbPassword->text(), device.payload.toLongLong());
        else
            delegate->createRemoteWindowWithAndroidSerial(device.identifier, port, m_usbPassword->text());
        closeWindow();
    }
}

void ZQStartViewController::cancelAction()
{
    closeWindow();
}

void ZQStartViewController::closeWindow()
{
    // Closes the top-level window that holds this view, not just the view.
    window()->close();
}

void ZQStartViewController::showAlert(const QString& message, const QString& informative, bool applicationModal)
{
    // Parented to the window so it belongs to the connect window; it has no title.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, window());
    box->setInformativeText(informative);
    // The informative text may come from the keychain service: plain text, never markup.
    box->setTextFormat(Qt::PlainText);
    // The informative label is found by Qt's internal object name; if no such label exists, this
    // step is skipped.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box->addButton(ZQLocalized("Close"), QMessageBox::AcceptRole);
    // The box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = box;
    if (applicationModal) {
        // open() would make it window-modal; shown without waiting, it blocks the whole program.
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    } else {
        box->open();
    }
}

void ZQStartViewController::applyDevices(const ZQDeviceList& devices)
{
    // The current choice is remembered by its tag, which indexes the list about to be replaced.
    const qint64 tag = m_usbDevicePopup->selectedTag();
    std::optional<ZQDeviceInfo> chosen;
    if (tag >= 0 && tag < m_usbDevices.size())
        chosen = m_usbDevices.at(tag);

    // Compares only what the popup shows. If every item matches in the same order, the popup is
    // left untouched and the selection stays as it was.
    const auto shownSame = [](const ZQDeviceInfo& a, const ZQDeviceInfo& b) {
        return a.kind == b.kind && a.identifier == b.identifier && a.name == b.name;
    };
    const bool same = devices.size() == m_usbDevices.size() &&
                      std::equal(devices.cbegin(), devices.cend(), m_usbDevices.cbegin(), shownSame);
    // Stored even when unchanged on screen, so the other fields of each device are current.
    m_usbDevices = devices;
    if (!same) {
        m_usbDevicePopup->removeAllItems();
        // -1 selects nothing when there are no devices.
        int select = devices.isEmpty() ? -1 : 0;
        for (qsizetype i = 0; i < devices.size(); ++i) {
            const ZQDeviceInfo& device = devices.at(i);
            const QString system = device.isAndroid() ? QStringLiteral("Android") : QStringLiteral("iOS");
            // Each item's tag is its index in m_usbDevices.
            m_usbDevicePopup->addItem(QStringLiteral("%1 (%2)").arg(device.name, system), i);
        }
        // The first item whose device is the remembered one, else the first item.
        if (chosen) {
            for (qsizetype i = 0; i < devices.size(); ++i) {
                // The remembered device is looked up with isSameDevice, so it stays selected when
                // the list's order changes.
                if (devices.at(i).isSameDevice(*chosen)) {
                    select = int(i);
                    break;
                }
            }
        }
        m_usbDevicePopup->selectItemAtIndex(select);
    }
    // Enabled only while USB is the chosen connection and at least one device exists.
    m_usbDevicePopup->setEnabled(m_usbButton->isChecked() && !devices.isEmpty());
    // The chosen device's kind decides the highest usable port.
    updateState();
}

void ZQStartViewController::viewWillAppear()
{
    // Each start gets a new generation, which the handler captures.
    const quint64 generation = ++m_discoveryGeneration;
    m_discovering = true;
    // The QPointer lets a call queued after the view's destruction do nothing.
    QPointer<ZQStartViewController> self(this);
    m_deviceSource->startWithHandler([self, generation](const ZQDeviceList& devices) {
        // The list is applied on the main queue, whatever thread the handler is called on.
        zd::Queue::main()->async([self, generation, devices] {
            // Dropped when discovery has stopped or restarted since this handler was registered.
            if (self && self->m_discovering && self->m_discoveryGeneration == generation)
                self->applyDevices(devices);
        });
    });
}

void ZQStartViewController::viewWillDisappear()
{
    if (!m_discovering)
        return;
    m_discovering = false;
    // Bumped so that lists already queued for the main thread are dropped.
    ++m_discoveryGeneration;
    m_deviceSource->stop();
}
