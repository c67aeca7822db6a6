/*
 * Builds a dialog that collects a proxy's target address, its domain name and a choice to secure
 * it, and hands the three to a callback once confirmed. The fields hold the state: the user's
 * edits are cleaned up in place, then refresh() recomputes the preview, the checkbox label and the
 * footer error from them. The cancel and create buttons share m_done, so whichever is accepted
 * first ends the dialog and the other is ignored.
 */
#include "domains/AddProxySheet.h"

#include "core/settings/Localization.h"
#include "domains/DomainSheetParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddProxySheet::AddProxySheet(QString tld, DomainInput::ExistsTest exists,
                             std::function<void(QString, QString, bool)> onConfirm, QWidget* parent)
    : QDialog(parent), tld(std::move(tld)), m_exists(std::move(exists)), m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("addProxySheet"));
    setWindowTitle(localized(QStringLiteral("domain_list.add.set_up_proxy")));
    setMinimumWidth(550);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    DomainSheetParts::addTitle(layout, QStringLiteral("domain_list.add.set_up_proxy"));
    layout->addWidget(new QLabel(localized(QStringLiteral("domain_list.add.proxy_subject"))));
    m_subject = new QLineEdit(QStringLiteral("http://127.0.0.1:80"));
    m_subject->setObjectName(QStringLiteral("proxySubject"));
    layout->addWidget(m_subject);
    layout->addWidget(new QLabel(localized(QStringLiteral("domain_list.add.domain_name"))));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("domainName"));
    layout->addWidget(m_name);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setWordWrap(true);
    layout->addWidget(m_preview);
    m_secure = new QCheckBox;
    m_secure->setObjectName(QStringLiteral("secure"));
    layout->addWidget(m_secure);
    m_footer = DomainSheetParts::addFooter(layout, QStringLiteral("domain_list.add.create_proxy"), QStringLiteral("IconProxy"));
    m_create = m_footer.create;

    // textEdited is emitted for the user's typing but not for setText(), so writing back the
    // cleaned text does not call this handler again.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString stored = DomainInput::normalised(typed);
        if (stored != typed)
            m_name->setText(stored);
        refresh();
    });
    connect(m_subject, &QLineEdit::textEdited, this, [this](QString typed) {
        if (typed.contains(QLatin1Char(' ')))
            m_subject->setText(typed.replace(QLatin1Char(' '), QLatin1Char('-')));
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
    // Runs last because it writes to the preview, the checkbox and the footer, which must exist by
    // then.
    refresh();
}

QString AddProxySheet::domainName() const
{
    return DomainInput::withoutTld(m_name->text(), tld);
}

QString AddProxySheet::proxySubject() const
{
    return m_subject->text();
}

bool AddProxySheet::secure() const
{
    return m_secure->isChecked();
}

std::optional<QString> AddProxySheet::validationError() const
{
    return DomainInput::proxyError(domainName(), proxySubject(), m_exists);
}

QString AddProxySheet::previewText() const
{
    if (domainName().isEmpty() || proxySubject().isEmpty())
        return localized(QStringLiteral("domain_list.add.empty_fields"));
    if (proxySubject().startsWith(QLatin1String("https://")))
        return localized(QStringLiteral("domain_list.add.proxy_https_warning"));
    // One arg() call with four values fills the markers in a single pass, so a typed "%1" is not
    // itself replaced.
    return localized(QStringLiteral("domain_list.add.proxy_available"))
        .arg(proxySubject(), secure() ? QStringLiteral("https") : QStringLiteral("http"), domainName(), tld);
}

void AddProxySheet::refresh()
{
    m_preview->setText(previewText());
    m_secure->setText(localized(QStringLiteral("domain_list.add.secure_after_creation")).arg(domainName(), tld));
    DomainSheetParts::showError(m_footer, validationError());
}

void AddProxySheet::confirm()
{
    // The fields are checked again here, as confirm() is public and can be called without the
    // button.
    if (m_done || validationError())
        return;
    m_done = true;
    // Read before done(), so the callback gets the values as they stood when the dialog was
    // accepted.
    const QString name = domainName();
    const QString subject = proxySubject();
    const bool secured = secure();
    done(1);
    if (m_onConfirm)
        m_onConfirm(name, subject, secured);
}
