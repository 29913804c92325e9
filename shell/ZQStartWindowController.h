#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QPushButton;
class ZQDeviceSource;
class ZQKeychain;
class ZQStartDelegate;
class ZQStartViewController;

// The connect window: a fixed-size window without resizing or minimising, titled "Zelto New
// Dashboard", whose content is the start view. Closing it, by its buttons or its close button,
// reports windowWillClose once; the delegate's close policy decides whether the program ends.
// Escape does not close it.
class ZQStartWindowController : public QWidget {
    Q_OBJECT
public:
    explicit ZQStartWindowController(std::weak_ptr<ZQStartDelegate> delegate,
                                     std::shared_ptr<ZQKeychain> keychain = nullptr,
                                     std::shared_ptr<ZQDeviceSource> devices = nullptr);
    ~ZQStartWindowController() override;

    // The content view, made on first use.
    ZQStartViewController* startVC();
    // Puts the content in, fits the window to it and centres it; device discovery starts.
    void open();

    QPushButton* connectButton();
    QPushButton* cancelButton();

signals:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void center();

    std::weak_ptr<ZQStartDelegate> m_delegate;
    std::shared_ptr<ZQKeychain> m_keychain;
    std::shared_ptr<ZQDeviceSource> m_devices;
    ZQStartViewController* m_startVC = nullptr;
    bool m_opened = false;
    bool m_willCloseSent = false;
};
