#pragma once

#include "core/settings/Preferences.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QVBoxLayout;

// The layout every settings row shares: a section label in a 150-point column on the left, then
// the control with its description under it.
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    SettingsRow(const std::optional<QString>& sectionKey, const QString& descriptionKey, QWidget* control,
                QWidget* parent = nullptr);
};

// A checkbox bound to a boolean preference. It loads when shown and whenever someone announces a
// preference change; a change by the user is stored without announcing, then the action runs.
class SettingsToggleRow : public SettingsRow
{
    Q_OBJECT
public:
    SettingsToggleRow(const std::optional<QString>& sectionKey, const QString& titleKey,
                      const QString& descriptionKey, PreferenceName preference, std::function<void()> action,
                      QWidget* parent = nullptr);
    QCheckBox* checkBox() const { return m_box; }
    const PreferenceName preference;
    void load();

private:
    QCheckBox* m_box;
    std::function<void()> m_action;
};

// One choice of a pop-up row: what it shows and what it stores.
struct PreferenceDropdownOption
{
    QString label;
    QString value;
};

// A pop-up bound to a text preference, in the same way.
class SettingsPickerRow : public SettingsRow
{
    Q_OBJECT
public:
    SettingsPickerRow(const std::optional<QString>& sectionKey, const QString& descriptionKey,
                      const QList<PreferenceDropdownOption>& options,
                      const std::optional<QString>& localizationPrefix, PreferenceName preference,
                      std::function<void()> action, QWidget* parent = nullptr);
    QComboBox* comboBox() const { return m_combo; }
    const PreferenceName preference;
    void load();

private:
    QComboBox* m_combo;
    std::function<void()> m_action;
};

// Launch at login, read back from the platform after every change so a refusal shows.
class SettingsLoginItemRow : public SettingsRow
{
    Q_OBJECT
public:
    explicit SettingsLoginItemRow(QWidget* parent = nullptr);
    QCheckBox* checkBox() const { return m_box; }
    void load();

private:
    QCheckBox* m_box;
};

// One tab's column of rows: 550 points wide, centred.
class SettingsTabContainer : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsTabContainer(QWidget* parent = nullptr);
    void addRow(QWidget* row);

private:
    QVBoxLayout* m_rows;
};
