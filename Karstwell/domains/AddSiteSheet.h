#pragma once

#include "domains/DomainInput.h"
#include "domains/DomainSheetParts.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Links a chosen folder as a site: proposes a name from the folder, previews the address, refuses
// an empty, malformed or taken name, and offers to secure the site right after linking.
class AddSiteSheet : public QDialog
{
    Q_OBJECT
public:
    AddSiteSheet(QString path, QString tld, DomainInput::ExistsTest exists,
                 std::function<void(QString name, bool secure)> onConfirm, QWidget* parent = nullptr);

    const QString path;
    const QString tld;
    QString domainName() const;
    bool secure() const;
    std::optional<QString> validationError() const;
    bool canCreate() const { return !validationError(); }
    QString previewText() const;

    QLineEdit* nameField() const { return m_name; }
    QCheckBox* secureToggle() const { return m_secure; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_footer.cancel; }
    // Confirms as the create button does; a second press does nothing.
    void confirm();

private:
    void refresh();
    DomainInput::ExistsTest m_exists;
    std::function<void(QString, bool)> m_onConfirm;
    QLineEdit* m_name;
    QLabel* m_preview;
    QCheckBox* m_secure;
    DomainSheetParts::Footer m_footer;
    QPushButton* m_create;
    bool m_done = false;
};
