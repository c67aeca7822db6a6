#pragma once

#include <QWidget>

// One item of the tour: an icon, a title and a text, dimmed when the feature is unavailable.
class WelcomeTourTextItem : public QWidget
{
    Q_OBJECT
public:
    WelcomeTourTextItem(const QString& icon, const QString& titleKey, const QString& descriptionKey,
                        bool unavailable, QWidget* parent = nullptr);
    const bool unavailable;
};

// The tour's content, built from Valet's state and the language at the moment it is made.
class WelcomeTourView : public QWidget
{
    Q_OBJECT
public:
    explicit WelcomeTourView(QWidget* parent = nullptr);
};
