#include "domains/DomainSheetParts.h"

#include "core/settings/Localization.h"
#include "ui/controls/ErrorView.h"
#include "ui/controls/SimpleButton.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace DomainSheetParts {

void addTitle(QVBoxLayout* layout, const QString& key)
{
    layout->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(localized(key).toHtmlEscaped())));
}

Footer addFooter(QVBoxLayout* layout, const QString& createKey, const QString& imageName)
{
    auto* note = new QLabel(localized(QStringLiteral("domain_list.add.secure_description")));
    note->setWordWrap(true);
    layout->addWidget(note);
    Footer footer;
    footer.errorRow = new ErrorView(QString());
    // The row keeps its room while no message is shown, so nothing below it moves as the message
    // comes and goes while the user types.
    QSizePolicy keepsRoom = footer.errorRow->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    footer.errorRow->setSizePolicy(keepsRoom);
    footer.errorRow->hide();
    footer.error = footer.errorRow->label();
    footer.error->setObjectName(QStringLiteral("error"));
    layout->addWidget(footer.errorRow);
    auto* buttons = new QHBoxLayout;
    footer.cancel = new QPushButton(localized(QStringLiteral("domain_list.add.cancel")));
    footer.cancel->setObjectName(QStringLiteral("cancel"));
    footer.create = new SimpleButton(localized(createKey), imageName, nullptr);
    footer.create->setObjectName(QStringLiteral("create"));
    footer.create->setDefault(true);
    buttons->addWidget(footer.cancel);
    buttons->addStretch();
    buttons->addWidget(footer.create);
    layout->addLayout(buttons);
    return footer;
}

void showError(const Footer& footer, const std::optional<QString>& error)
{
    footer.error->setText(error.value_or(QString()));
    footer.errorRow->setVisible(error.has_value());
    footer.create->setEnabled(!error);
    // The sheet keeps the height it opened with unless told: a message that wraps onto more lines
    // than there is room for makes it grow, so that none of the message is cut off.
    QWidget* sheet = footer.error->window();
    if (sheet && sheet->layout() && sheet->isVisible()) {
        sheet->layout()->activate();
        const int needed = sheet->heightForWidth(sheet->width());
        if (needed > sheet->height())
            sheet->resize(sheet->width(), needed);
    }
}

} // namespace DomainSheetParts
