/*
 * Builds the row of PHP limits in the status menu from three strings that the caller has already
 * read. The constructor chooses one of two layouts: a warning with instructions when all three
 * strings are the warning sign, otherwise three titled columns and a gear button. The strings are
 * copied into labels once, so showing new limits takes a new widget. A press on the gear reaches
 * the main menu through openEditor, one turn of the event loop later.
 */
#include "menu/StatsView.h"

#include "core/settings/Localization.h"
#include "menu/MainMenu.h"
#include "ui/controls/HeaderView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Stands in for a limit that has no value; isLimitsError compares by equality, so whoever fills
// the limits must use this exact text.
const QString warningSign = QStringLiteral("⚠️");

// The key serves twice: it is translated for the heading, and it names the value label so that the
// label can be found by object name.
QWidget* column(const QString& key, const QString& value, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto* header = new SectionHeaderView(localized(key).toUpper(), box);
    header->setAlignment(Qt::AlignCenter);
    layout->addWidget(header);
    auto* text = new QLabel(value, box);
    text->setObjectName(key);
    text->setAlignment(Qt::AlignCenter);
    QFont font = text->font();
    font.setPointSize(13);
    font.setWeight(QFont::Medium);
    text->setFont(font);
    layout->addWidget(text);
    return box;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// One readable value is enough for the normal layout: with "128M" and two warning signs the
// columns appear, and the signs stand in their own columns.
bool StatsView::isLimitsError(const QString& memoryLimit, const QString& maxPostSize,
                              const QString& maxUploadSize)
{
    return memoryLimit == warningSign && maxPostSize == warningSign && maxUploadSize == warningSign;
}

void StatsView::openEditor()
{
    MainMenu::shared().closeStatusMenu();
    MainMenu::shared().openConfigGUI();
}

StatsView::StatsView(const QString& memoryLimit, const QString& maxPostSize, const QString& maxUploadSize,
                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("limitsWidget"));
    auto* layout = new QHBoxLayout(this);
    if (isLimitsError(memoryLimit, maxPostSize, maxUploadSize)) {
        layout->setContentsMargins(40, 10, 40, 10);
        auto* sign = new QLabel(warningSign, this);
        sign->setMaximumWidth(20);
        layout->addWidget(sign);
        auto* texts = new QVBoxLayout();
        for (const char* key : {"warnings.limits_error.title", "warnings.limits_error.steps"}) {
            auto* label = new QLabel(localized(QString::fromLatin1(key)), this);
            label->setWordWrap(true);
            texts->addWidget(label);
        }
        layout->addLayout(texts, 1);
        return;
    }
    // Clear of the menu's edges, as its headings are.
    layout->setContentsMargins(HeaderView::menuEdgeInset, 5, HeaderView::menuEdgeInset, 5);
    layout->setSpacing(10);
    layout->addWidget(column(QStringLiteral("mi_memory_limit"), memoryLimit, this));
    layout->addWidget(divider(this));
    layout->addWidget(column(QStringLiteral("mi_post_max_size"), maxPostSize, this));
    layout->addWidget(divider(this));
    layout->addWidget(column(QStringLiteral("mi_upload_max_filesize"), maxUploadSize, this));
    // An invisible divider takes the same room as the visible ones, so the gear keeps the columns'
    // spacing without a line before it.
    auto* hidden = divider(this);
    hidden->setStyleSheet(QStringLiteral("color: transparent;"));
    layout->addWidget(hidden);
    auto* settings = new QToolButton(this);
    settings->setObjectName(QStringLiteral("phpConfigButton"));
    settings->setText(QStringLiteral("⚙"));
    settings->setAutoRaise(true);
    settings->setFocusPolicy(Qt::NoFocus);
    settings->setMinimumWidth(30);
    // The row below the limits says the same in words; the gear names it too.
    settings->setToolTip(localized(QStringLiteral("mi_php_limits_editor")));
    settings->setAccessibleName(localized(QStringLiteral("mi_php_limits_editor")));
    // The editor opens in the next turn of the event loop, so the menu holding this button is not
    // closed from inside the button's own click handler. The inner lambda captures nothing and
    // does not need the button to exist by then.
    connect(settings, &QToolButton::clicked, settings, [] { QTimer::singleShot(0, [] { openEditor(); }); });
    layout->addWidget(settings);
}
