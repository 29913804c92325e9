// The saved remote profiles of the connect window: reading them into the pop-up, picking one,
// saving the typed form under a name and deleting the picked one.
#include "shell/ZQStartViewController.h"

#include "shell/ZQAnalytics.h"
#include "shell/ZQKeychain.h"
#include "shell/ZQPopUpButton.h"
#include "shell/ZQProfileNameSheet.h"
#include "shell/ZQText.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

// Gives nothing unless the second tab ("Saved", index 1) is showing and the selected title is one
// of the loaded names. This keeps the "No Profile" placeholder out, because m_profiles is empty
// when the placeholder is shown.
std::optional<ZQRemoteProfile> ZQStartViewController::selectedRemoteProfile() const
{
    if (m_remoteSegmentControl->currentIndex() != 1)
        return std::nullopt;
    const QString title = m_storedRemoteConnect->titleOfSelectedItem();
    if (title.isEmpty() || !m_profiles.contains(title))
        return std::nullopt;
    std::optional<ZQRemoteProfile> profile = ZQRemoteProfiles::record(title);
    // A password still in the record (an earlier version's) serves until it has moved.
    if (profile && !profile->password && title == m_pickedProfile)
        profile->password = m_pickedPassword;
    return profile;
}

bool ZQStartViewController::profileComplete(const std::optional<ZQRemoteProfile>& profile)
{
    // An empty optional counts as incomplete.
    return profile && profile->isComplete();
}

void ZQStartViewController::updateProfile()
{
    // Legacy passwords are moved to the keychain before the names are read, so the records listed
    // no longer carry them.
    ZQRemoteProfiles::moveLegacyPasswords(m_keychain);
    m_storedRemoteConnect->removeAllItems();
    m_profiles = ZQRemoteProfiles::names();
    if (m_profiles.isEmpty()) {
        // The placeholder's tag is 0, and m_profiles stays empty, so selectedRemoteProfile and
        // removeRemote ignore it.
        m_storedRemoteConnect->addItem(ZQLocalized("No Profile"), 0);
    } else {
        // Each item's tag is its index in m_profiles.
        for (qsizetype i = 0; i < m_profiles.size(); ++i)
            m_storedRemoteConnect->addItem(m_profiles.at(i), i);
    }
    m_storedRemoteConnect->selectItemAtIndex(0);
    m_storedRemoteConnect->setEnabled(!m_profiles.isEmpty());
    m_removeStoreButton->setEnabled(!m_profiles.isEmpty());
    // When the saved tab is showing, the first profile is loaded as if it had been picked, so the
    // form and password follow the new selection.
    if (!m_profiles.isEmpty() && m_remoteSegmentControl->currentIndex() == 1)
        storedRemoteConnectSelected();
    updateState();
}

void ZQStartViewController::storedRemoteConnectSelected()
{
    const QString title = m_storedRemoteConnect->titleOfSelectedItem();
    const std::optional<ZQRemoteProfile> profile = ZQRemoteProfiles::record(title);
    // Raising the generation makes any keychain read still pending from an earlier pick drop its
    // answer.
    const quint64 generation = ++m_pickGeneration;
    m_pickedProfile = title;
    m_pickedPassword.reset();
    // An unknown title leaves the form fields as they were and only refreshes the state.
    if (!profile) {
        updateState();
        return;
    }
    m_remoteHost->setText(profile->host);
    m_remotePort->setText(profile->port);
    // A password still held in the record shows at once; otherwise the field stays blank until the
    // keychain answers.
    m_remotePassword->setText(profile->password.value_or(QString()));
    if (!profile->password) {
        // Read once per pick; until the keychain answers the profile is incomplete.
        QPointer<ZQStartViewController> self(this);
        m_keychain->readPassword(title, [self, generation, title](std::optional<QString> password) {
            // Example: pick A (generation 1), then pick B (generation 2). A's answer arrives
            // carrying 1, which is not 2, so it is ignored. A nullopt answer leaves the password
            // empty.
            if (!self || self->m_pickGeneration != generation)
                return;
            self->m_pickedPassword = std::move(password);
            self->m_remotePassword->setText(self->m_pickedPassword.value_or(QString()));
            self->updateState();
        });
    }
    updateState();
}

void ZQStartViewController::saveAction()
{
    showInputAlert(QString());
}

void ZQStartViewController::showInputAlert(const QString& informativeText)
{
    // Only one name sheet is open at a time; the older one is closed first.
    if (m_nameSheet)
        m_nameSheet->close();
    auto* sheet = new ZQProfileNameSheet(informativeText, m_remoteHost->text(), window());
    m_nameSheet = sheet;
    QPointer<ZQStartViewController> self(this);
    // The sheet is the connection's context, so the handler goes away with the sheet. The self
    // guard covers this view being destroyed first.
    connect(sheet, &ZQProfileNameSheet::saveRequested, sheet, [self](const QString& name) {
        if (self)
            self->saveRemote(name);
    });
    sheet->open();
}

void ZQStartViewController::saveRemote(const QString& name)
{
    if (name.isEmpty()) {
        // An empty name reopens the sheet with this message instead of saving.
        showInputAlert(ZQLocalized("Profile name could not be empty."));
        return;
    }
    // The duplicate check also covers saves still waiting on the keychain. Example: two quick
    // saves of "lab", where the second finds "lab" in m_savesInFlight.
    if (ZQRemoteProfiles::remotes().contains(name) || m_savesInFlight.contains(name)) {
        showInputAlert(ZQLocalized("Profile name duplicate, try another one."));
        return;
    }
    // Host and port are captured now, because the fields can change or be cleared before the
    // keychain answers.
    const QString host = m_remoteHost->text();
    const QString port = m_remotePort->text();
    // The record is written only once the keychain holds the password, so a profile never exists
    // whose password went nowhere.
    m_savesInFlight.insert(name);
    QPointer<ZQStartViewController> self(this);
    m_keychain->writePassword(name, m_remotePassword->text(), [self, name, host, port](bool ok, const QString& error) {
        if (self)
            self->m_savesInFlight.remove(name);
        if (!ok) {
            // On failure no record is written, and the keychain's error text is shown as the
            // alert's details.
            if (self)
                self->showAlert(ZQLocalized("The profile was not saved: the system keychain did not take its password."),
                                error, false);
            return;
        }
        // The records are re-read when the callback runs, so profiles saved in the meantime are
        // kept. The record is written even if this view is gone.
        QVariantMap all = ZQRemoteProfiles::remotes();
        all.insert(name, QVariantMap{{ZQRemoteProfiles::kHostKey, host}, {ZQRemoteProfiles::kPortKey, port}});
        ZQRemoteProfiles::setRemotes(all);
        ZQAnalytics::logEvent(QStringLiteral("remote_profile_saved"));
        if (self)
            self->finishSave(name);
    });
}

// Clears all three fields, reloads the list and, on the saved tab, selects the new profile.
// Selecting it refills the host and port from the record and reads the password back from the
// keychain.
void ZQStartViewController::finishSave(const QString& name)
{
    for (QLineEdit* field : {m_remoteHost, m_remotePort, m_remotePassword})
        field->clear();
    updateProfile();
    if (m_remoteSegmentControl->currentIndex() == 1) {
        m_storedRemoteConnect->selectItemWithTitle(name);
        storedRemoteConnectSelected();
    }
    updateState();
}

void ZQStartViewController::removeRemote()
{
    const QString title = m_storedRemoteConnect->titleOfSelectedItem();
    // Does nothing for the placeholder or a name no longer loaded.
    if (title.isEmpty() || !m_profiles.contains(title))
        return;
    QVariantMap all = ZQRemoteProfiles::remotes();
    all.remove(title);
    ZQRemoteProfiles::setRemotes(all);
    // The record goes first. The keychain deletion's outcome is ignored, so a failed deletion
    // still removes the profile from the list.
    m_keychain->deletePassword(title, [](bool, const QString&) {});
    ZQAnalytics::logEvent(QStringLiteral("remote_profile_deleted"));
    updateProfile();
}
