#pragma once

#include "domains/DomainInput.h"
#include "domains/DomainSheetParts.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Creates a proxy: a local domain that nginx forwards to an address given as scheme, host and
// port. Both fields are checked before anything can be created.
class AddProxySheet : public QDialog
{
    Q_OBJECT
public:
    AddProxySheet(QString tld, DomainInput::ExistsTest exists,
                  std::function<void(QString name, QString subject, bool secure)> onConfirm, QWidget* parent = nullptr);

    const QString tld;
    QString domainName() const;
    QString proxySubject() const;
    bool secure() const;
    std::optional<QString> validationError() const;
    QString previewText() const;

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* subjectField() const { return m_subject; }
    QCheckBox* secureToggle() const { return m_secure; }
    QPushButton* createButton() const { return m_create; }
    void confirm();

private:
    void refresh();
    DomainInput::ExistsTest m_exists;
    std::function<void(QString, QString, bool)> m_onConfirm;
    QLineEdit* m_subject;
    QLineEdit* m_name;
    QLabel* m_preview;
    QCheckBox* m_secure;
    DomainSheetParts::Footer m_footer;
    QPushButton* m_create;
    bool m_done = false;
};
