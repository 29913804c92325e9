#pragma once

#include "link/devices/ZQDeviceDiscovery.h"
#include "shell/ZQProfileNameSheet.h"
#include "shell/ZQRemoteProfiles.h"

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;

class QPushButton;
class QRadioButton;
class QTabBar;
class ZQDeviceSource;
class ZQKeychain;
class ZQPopUpButton;

class ZQStartDelegate;

// The content of the connect window: the three ways to reach an engine (this computer, a remote
// machine typed in or saved as a profile, a device attached by USB), the profiles' saving and
// deleting, and "Connect"/"Cancel". Main thread only.
//
// Passwords stay in the two password fields, the keychain and the call that creates the board:
// they are never logged, written to settings or passed in an event.
class ZQStartViewController : public QWidget {
    Q_OBJECT
public:
    // The keychain and the device source are the shared ones unless given.
    explicit ZQStartViewController(std::weak_ptr<ZQStartDelegate> delegate,
                                   std::shared_ptr<ZQKeychain> keychain = nullptr,
                                   std::shared_ptr<ZQDeviceSource> devices = nullptr, QWidget* parent = nullptr);
    ~ZQStartViewController() override;

    // The window content size that shows the whole form.
    QSize fittingContentSize();

    // Device discovery runs from the first to the second; the window calls them.
    void viewWillAppear();
    void viewWillDisappear();

    QRadioButton* localButton() const { return m_localButton; }
    QRadioButton* remoteButton() const { return m_remoteButton; }
    QRadioButton* usbButton() const { return m_usbButton; }
    QTabBar* remoteSegmentControl() const { return m_remoteSegmentControl; }
    QWidget* remoteView() const { return m_remoteView; }
    QLineEdit* remoteHost() const { return m_remoteHost; }
    QLineEdit* remotePort() const { return m_remotePort; }
    QLineEdit* remotePassword() const { return m_remotePassword; }
    QPushButton* remoteSaveButton() const { return m_remoteSaveButton; }
    QWidget* remoteStoreView() const { return m_remoteStoreView; }
    ZQPopUpButton* storedRemoteConnect() const { return m_storedRemoteConnect; }
    QPushButton* removeStoreButton() const { return m_removeStoreButton; }
    QStringList profiles() const { return m_profiles; }
    QWidget* usbFormView() const { return m_usbFormView; }
    ZQPopUpButton* usbDevicePopup() const { return m_usbDevicePopup; }
    ZQDeviceList usbDevices() const { return m_usbDevices; }
    QLineEdit* usbPort() const { return m_usbPort; }
    QLineEdit* usbPassword() const { return m_usbPassword; }
    QPushButton* connectButton() const { return m_connectButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // The sheet or alert currently open over the window, if any.
    ZQProfileNameSheet* nameSheet() const { return m_nameSheet; }
    QMessageBox* alert() const { return m_alert; }

    bool remoteFieldsComplete() const;
    // The profile picked in "Saved Remote Machine", with its password once known.
    std::optional<ZQRemoteProfile> selectedRemoteProfile() const;
    static bool profileComplete(const std::optional<ZQRemoteProfile>& profile);

public slots:
    void updateState();
    void updateRemoteView();
    void connectAction();
    void cancelAction();
    void applyDevices(const ZQDeviceList& devices);
    void updateProfile();
    void storedRemoteConnectSelected();
    void saveAction();
    void showInputAlert(const QString& informativeText);
    void saveRemote(const QString& name);
    void removeRemote();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void layoutControls();
    QWidget* makeBox();
    void showAlert(const QString& message, const QString& informative, bool applicationModal);
    void finishSave(const QString& name);
    void closeWindow();

    std::weak_ptr<ZQStartDelegate> m_delegate;
    std::shared_ptr<ZQKeychain> m_keychain;
    std::shared_ptr<ZQDeviceSource> m_deviceSource;

    QWidget* m_headerBand = nullptr;
    QWidget* m_icon = nullptr;
    QWidget* m_title = nullptr;
    QWidget* m_description = nullptr;
    QRadioButton* m_localButton = nullptr;
    QRadioButton* m_remoteButton = nullptr;
    QRadioButton* m_usbButton = nullptr;
    QTabBar* m_remoteSegmentControl = nullptr;
    QWidget* m_remoteView = nullptr;
    QLineEdit* m_remoteHost = nullptr;
    QLineEdit* m_remotePort = nullptr;
    QLineEdit* m_remotePassword = nullptr;
    QPushButton* m_remoteSaveButton = nullptr;
    QWidget* m_remoteStoreView = nullptr;
    ZQPopUpButton* m_storedRemoteConnect = nullptr;
    QPushButton* m_removeStoreButton = nullptr;
    QWidget* m_usbFormView = nullptr;
    ZQPopUpButton* m_usbDevicePopup = nullptr;
    QLineEdit* m_usbPort = nullptr;
    QLineEdit* m_usbPassword = nullptr;
    QWidget* m_bottomBarView = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_cancelButton = nullptr;

    QStringList m_profiles;
    ZQDeviceList m_usbDevices;

    // The keychain's password for the picked profile, read once when it is picked.
    QString m_pickedProfile;
    std::optional<QString> m_pickedPassword;
    quint64 m_pickGeneration = 0;
    // Names being saved right now: a second save under one of them is a duplicate.
    QSet<QString> m_savesInFlight;
    // Raised by every appear and disappear; deliveries of another one are dropped.
    quint64 m_discoveryGeneration = 0;
    bool m_discovering = false;

    QPointer<ZQProfileNameSheet> m_nameSheet;
    QPointer<QMessageBox> m_alert;
};
