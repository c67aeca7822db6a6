/*
 * Shows a small dialog with three buttons and turns the click into a result code plus a choice.
 * The two create buttons end with the same code, so the caller reads the choice to tell them
 * apart.
 */
#include "domains/SelectDomainTypeSheet.h"

#include "core/settings/Localization.h"
#include "ui/controls/SimpleButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SelectDomainTypeSheet::SelectDomainTypeSheet(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("selectDomainTypeSheet"));
    setMinimumWidth(600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(25, 25, 25, 25);
    layout->setSpacing(15);
    layout->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(localized(QStringLiteral("selection.title")).toHtmlEscaped())));
    auto* description = new QLabel(localized(QStringLiteral("selection.description")));
    description->setWordWrap(true);
    layout->addWidget(description);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(localized(QStringLiteral("selection.cancel")));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* link = new SimpleButton(localized(QStringLiteral("selection.create_link")), QStringLiteral("IconLinked"), nullptr);
    link->setObjectName(QStringLiteral("createLink"));
    auto* proxy = new SimpleButton(localized(QStringLiteral("selection.create_proxy")), QStringLiteral("IconProxy"), nullptr);
    proxy->setObjectName(QStringLiteral("createProxy"));
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(link);
    buttons->addWidget(proxy);
    // The widgets were made without a parent; joining the dialog's layout gives them to the
    // dialog, which then deletes them.
    layout->addLayout(buttons);
    // Zero is also what QDialog gives for Escape, and in both cases the choice stays none.
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    connect(link, &QPushButton::clicked, this, [this] {
        // Set before done(), which emits the finished signal. As -1002 is not QDialog::Accepted,
        // the accepted signal is not sent and callers must compare the code itself.
        choice = Choice::link;
        done(-1002);
    });
    connect(proxy, &QPushButton::clicked, this, [this] {
        choice = Choice::proxy;
        done(-1002);
    });
}
