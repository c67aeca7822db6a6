/*
 * Builds the rows of the settings window and ties their controls to stored preferences or to the
 * login item. Each bound row creates its control, passes it to SettingsRow for layout, finds it
 * again with findChild, loads the current value and only then connects the change signal. From
 * there, changes run both ways: an announced preference update reloads the toggle and picker rows,
 * and a user's change is stored and followed by the row's action. The handlers compare with the
 * current value first, so a reload does not count as a user's change.
 */
#include "onboarding/settings/SettingsRows.h"

#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"
#include "ui/LoginItemManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
const Preferences& stored()
{
    // Neither pointer is checked, so the program's container and its preferences must exist before
    // a toggle or picker row is built.
    return *ProgramState::shared().container->preferences;
}
} // namespace

SettingsRow::SettingsRow(const std::optional<QString>& sectionKey, const QString& descriptionKey,
                         QWidget* control, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(20);
    // A row without a section key still gets the empty label, so its control lines up with those
    // of the rows above.
    auto* section = new QLabel(sectionKey ? localized(*sectionKey) : QString(), this);
    section->setObjectName(QStringLiteral("SettingsSectionLabel"));
    QFont f = section->font();
    f.setPointSize(13);
    f.setWeight(QFont::Medium);
    section->setFont(f);
    section->setFixedWidth(150);
    section->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(section, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // The row takes ownership of the control here, which also lets derived constructors find it
    // with findChild.
    control->setParent(this);
    column->addWidget(control, 0, Qt::AlignLeft);
    auto* description = new QLabel(localized(descriptionKey), this);
    description->setObjectName(QStringLiteral("SettingsDescription"));
    description->setWordWrap(true);
    description->setMaximumWidth(360);
    QFont small = description->font();
    small.setPointSize(10);
    description->setFont(small);
    description->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(description);
    row->addLayout(column, 1);
}

SettingsToggleRow::SettingsToggleRow(const std::optional<QString>& sectionKey, const QString& titleKey,
                                     const QString& descriptionKey, PreferenceName preference,
                                     std::function<void()> action, QWidget* parent)
    : SettingsRow(sectionKey, descriptionKey, new QCheckBox(localized(titleKey)), parent),
      preference(preference), m_action(std::move(action))
{
    m_box = findChild<QCheckBox*>();
    m_box->setObjectName(Preference::key(preference));
    load();
    connect(&PreferencesHub::shared(), &PreferencesHub::preferencesUpdated, this, &SettingsToggleRow::load);
    connect(m_box, &QCheckBox::toggled, this, [this](bool on) {
        // load does not block signals, so a reload that flips the box arrives here too. By then
        // the box equals the stored value, and returning keeps the reload from storing again and
        // running the action. The this-> is needed because the constructor's parameter has the
        // same name and is not captured.
        if (on == stored().isEnabled(this->preference))
            return;
        Preferences::update(this->preference, on, false);
        if (m_action)
            m_action();
    });
}

void SettingsToggleRow::load()
{
    m_box->setChecked(stored().isEnabled(preference));
}

SettingsPickerRow::SettingsPickerRow(const std::optional<QString>& sectionKey, const QString& descriptionKey,
                                     const QList<PreferenceDropdownOption>& options,
                                     const std::optional<QString>& localizationPrefix,
                                     PreferenceName preference, std::function<void()> action, QWidget* parent)
    : SettingsRow(sectionKey, descriptionKey, new QComboBox, parent), preference(preference),
      m_action(std::move(action))
{
    m_combo = findChild<QComboBox*>();
    m_combo->setObjectName(Preference::key(preference));
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // With a prefix, the label is the last part of a key: prefs.icon_options and php give
    // prefs.icon_options.php. Without one, the label is shown as it stands.
    for (const PreferenceDropdownOption& option : options)
        m_combo->addItem(localizationPrefix ? localized(*localizationPrefix + QLatin1Char('.') + option.label)
                                            : option.label,
                         option.value);
    load();
    connect(&PreferencesHub::shared(), &PreferencesHub::preferencesUpdated, this, &SettingsPickerRow::load);
    // Connected after the items are added, because the first addItem already moves the index from
    // -1 to 0 and would otherwise be taken for a choice.
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString value = m_combo->itemData(index).toString();
        if (value == stored().cachedText(this->preference).value_or(QString()))
            return;
        Preferences::update(this->preference, value, false);
        if (m_action)
            m_action();
    });
}

void SettingsPickerRow::load()
{
    const QString text = stored().cachedText(preference).value_or(QString());
    // A stored value that matches no option makes findData return -1, which empties the selection.
    // Unblocked, that change would reach the handler as an empty value, differ from the stored
    // text and overwrite it.
    const QSignalBlocker quiet(m_combo);
    m_combo->setCurrentIndex(m_combo->findData(text));
}

SettingsLoginItemRow::SettingsLoginItemRow(QWidget* parent)
    : SettingsRow(QStringLiteral("prefs.startup"), QStringLiteral("prefs.auto_start_desc"),
                  new QCheckBox(localized(QStringLiteral("prefs.auto_start_title"))), parent)
{
    m_box = findChild<QCheckBox*>();
    m_box->setObjectName(QStringLiteral("SettingsLoginItem"));
    load();
    connect(m_box, &QCheckBox::toggled, this, [this](bool on) {
        if (on == LoginItemManager::isEnabled())
            return;
        if (on)
            LoginItemManager::enable();
        else
            LoginItemManager::disable();
        load();
    });
}

void SettingsLoginItemRow::load()
{
    // Blocked because the toggle handler calls load itself: if enabling did not take, the box is
    // unticked here without entering the handler again.
    const QSignalBlocker quiet(m_box);
    m_box->setChecked(LoginItemManager::isEnabled());
}

SettingsTabContainer::SettingsTabContainer(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 10, 0, 10);
    auto* column = new QWidget(this);
    column->setFixedWidth(550);
    m_rows = new QVBoxLayout(column);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    // Equal stretches on both sides keep the fixed-width column in the middle when the tab is
    // wider.
    outer->addStretch();
    outer->addWidget(column);
    outer->addStretch();
}

void SettingsTabContainer::addRow(QWidget* row)
{
    // The layout belongs to the column widget, so the row becomes its child and is deleted with
    // the tab.
    m_rows->addWidget(row);
}
