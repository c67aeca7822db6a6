/*
 * Builds a dialog that links one given folder under a name the user can change, starting from a
 * name proposed from the folder's path. Edits and the checkbox lead to refresh(), which rebuilds
 * the preview, the checkbox label and the footer error from the current fields. Confirming closes
 * the dialog first and then passes the name and the choice to the callback.
 */
#include "domains/AddSiteSheet.h"

#include "core/settings/Localization.h"
#include "domains/DomainSheetParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddSiteSheet::AddSiteSheet(QString path, QString tld, DomainInput::ExistsTest exists,
                           std::function<void(QString, bool)> onConfirm, QWidget* parent)
    : QDialog(parent), path(std::move(path)), tld(std::move(tld)), m_exists(std::move(exists)),
      m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("addSiteSheet"));
    setWindowTitle(localized(QStringLiteral("domain_list.add.link_folder")));
    setMinimumWidth(550);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    DomainSheetParts::addTitle(layout, QStringLiteral("domain_list.add.link_folder"));
    // this->path is the member: the parameter of the same name was moved from in the initialiser
    // list and can no longer be relied on to hold the folder.
    auto* folder = new QLabel(this->path);
    folder->setObjectName(QStringLiteral("folder"));
    layout->addWidget(folder);
    m_name = new QLineEdit(DomainInput::proposedName(this->path));
    m_name->setObjectName(QStringLiteral("domainName"));
    m_name->setPlaceholderText(localized(QStringLiteral("domain_list.add.domain_name_placeholder")));
    layout->addWidget(m_name);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("preview"));
    layout->addWidget(m_preview);
    m_secure = new QCheckBox;
    m_secure->setObjectName(QStringLiteral("secure"));
    layout->addWidget(m_secure);
    m_footer = DomainSheetParts::addFooter(layout, QStringLiteral("domain_list.add.create_link"), QStringLiteral("IconLinked"));
    m_create = m_footer.create;

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString stored = DomainInput::normalised(typed);
        if (stored != typed) {
            // setText() puts the cursor at the end, which would disturb typing in the middle of
            // the name, so its place is saved and restored.
            const int cursor = m_name->cursorPosition();
            m_name->setText(stored);
            m_name->setCursorPosition(cursor);
        }
        refresh();
    });
    connect(m_secure, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(m_footer.cancel, &QPushButton::clicked, this, [this] {
        if (!m_done) {
            m_done = true;
            done(0);
        }
    });
    connect(m_create, &QPushButton::clicked, this, [this] { confirm(); });
    // Checks the proposed name too, so one that is already taken shows its error before the user
    // types.
    refresh();
}

QString AddSiteSheet::domainName() const
{
    return DomainInput::withoutTld(m_name->text(), tld);
}

bool AddSiteSheet::secure() const
{
    return m_secure->isChecked();
}

std::optional<QString> AddSiteSheet::validationError() const
{
    return DomainInput::siteError(domainName(), m_exists);
}

QString AddSiteSheet::previewText() const
{
    if (domainName().isEmpty())
        return localized(QStringLiteral("domain_list.add.empty_fields"));
    // The values go in as scheme, name and tld, for example "https", "blog" and "test" when the
    // box is ticked.
    return localized(QStringLiteral("domain_list.add.folder_available"))
        .arg(secure() ? QStringLiteral("https") : QStringLiteral("http"), domainName(), tld);
}

void AddSiteSheet::refresh()
{
    m_preview->setText(previewText());
    m_secure->setText(localized(QStringLiteral("domain_list.add.secure_after_creation")).arg(domainName(), tld));
    DomainSheetParts::showError(m_footer, validationError());
}

void AddSiteSheet::confirm()
{
    // A repeated call stops at m_done; a name that fails the check leaves the dialog open for
    // correction.
    if (m_done || !canCreate())
        return;
    m_done = true;
    const QString name = domainName();
    const bool secured = secure();
    done(1);
    // An empty std::function throws when called, hence the test.
    if (m_onConfirm)
        m_onConfirm(name, secured);
}
