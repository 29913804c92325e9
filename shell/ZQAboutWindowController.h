#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The about window: the program's icon, name and version, the maker's copyright notice, the
// licence notices of the packages this build uses and a button to the maker's website. A fixed
// 500 by 300 window that stays above the others. At most one exists; the application delegate
// keeps it and releases it when it closes.
class ZQAboutWindowController : public QWidget {
    Q_OBJECT
public:
    explicit ZQAboutWindowController(QWidget* parent = nullptr);

    static QSize contentSize() { return QSize(500, 300); }
    // "Version: <short version> (<build>)", localized.
    static QString versionText(const QString& shortVersion, const QString& build);
    static QString copyrightNotice();
    // The acknowledgements: name, copyright lines and licence terms of each package.
    static QString licenseString();
    // The maker's website, a setting of the build.
    static QString websiteAddress();

    QLabel* nameLabel() const { return m_name; }
    QLabel* versionLabel() const { return m_version; }
    QPlainTextEdit* acknowledgementsView() const { return m_acknowledgements; }
    QPushButton* websiteButton() const { return m_website; }

public slots:
    // Logs "about_website_opened", then asks the desktop to open the website; a failure to open
    // is not reported.
    void openWebsite();

signals:
    void windowWillClose();

protected:
    // Reports the close once; the delegate releases the window on it.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_willCloseSent = false;
    void setupUI();
    void layoutContents();

    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_copyright = nullptr;
    QLabel* m_heading = nullptr;
    QPlainTextEdit* m_acknowledgements = nullptr;
    QPushButton* m_website = nullptr;
};
